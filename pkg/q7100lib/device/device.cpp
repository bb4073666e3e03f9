#include "pkg/q7100lib/device/device.h"

namespace vxu::q7100lib::device {
namespace {

// The value visitors receive: the tool's device as the library hands it out. It holds nothing of
// the library, so a visitor may keep it after the visit.
class device : public Device {
 public:
  explicit device(std::shared_ptr<const Device> handle) : handle_(std::move(handle)) {}

  std::string GetName() const override { return handle_->GetName(); }
  std::string GetPCIBusID() const override { return handle_->GetPCIBusID(); }
  std::string GetUUID() const override { return handle_->GetUUID(); }

 private:
  std::shared_ptr<const Device> handle_;
};

}  // namespace

Result<> devicelib::VisitDevices(const Visitor& visitor) const {
  for (const auto& index : q7100smicmd->DeviceGetIndexs()) {
    auto handle = q7100smicmd->DeviceGetHandleByIndex(index);
    if (!handle) {
      return Fail(Errorf("error getting device hanlde for index '{}': {}", index, handle.error()));
    }
    auto visited = std::make_shared<const device>(std::move(*handle));
    if (skippedDevices.contains(visited->GetName()))
      continue;
    if (auto done = visitor(index, std::move(visited)); !done)
      return Fail(Errorf("error visiting device: {}", done.error()));
  }
  return {};
}

std::shared_ptr<const Interface> New(std::shared_ptr<const q7100smi::Interface> smi,
                                     const std::vector<Option>& opts) {
  auto lib = std::make_shared<devicelib>(std::move(smi));
  for (const auto& opt : opts)
    opt(*lib);
  return lib;
}

}  // namespace vxu::q7100lib::device
