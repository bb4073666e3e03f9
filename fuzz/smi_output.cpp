// The management tool's report as `cdi generate` and the runtime's automatic specification read
// it: any output gives a device list whose every index can be looked up and whose fields stay
// within one line.
#include "fuzz/check.h"
#include "internal/logger/recorder.h"
#include "pkg/q7100smi/q7100smi.h"

using vxu::fuzz::Require;

namespace {

bool withinOneLine(const std::string& field) {
  return field.find('\n') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string output(reinterpret_cast<const char*>(data), size);
  // The tool must exist as an executable file; this process's own is one.
  const auto smi =
      vxu::q7100smi::NewSmiCommand(std::make_shared<vxu::logger::Recorder>(), "/proc/self/exe",
                                   [&output](vxu::ChildCommand& command) -> vxu::Result<> {
                                     command.Stdout = output;
                                     return {};
                                   });
  Require(smi.has_value(), "any output of a tool that succeeds is read");
  const auto indices = (*smi)->DeviceGetIndexs();
  Require(static_cast<size_t>((*smi)->DeviceGetCount()) == indices.size(),
          "the device count is the number of indices");
  for (const auto& index : indices) {
    const auto device = (*smi)->DeviceGetHandleByIndex(index);
    Require(device.has_value(), "every listed index has a device");
    Require(withinOneLine((*device)->GetName()) && withinOneLine((*device)->GetPCIBusID()) &&
                withinOneLine((*device)->GetUUID()),
            "a reported field stays within its line");
  }
  return 0;
}
