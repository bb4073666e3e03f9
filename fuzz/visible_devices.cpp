// The devices a container requests through its environment: the input is split at NUL bytes into
// the values of VXU_VISIBLE_DEVICES, ZMR_VISIBLE_DEVICES and a DOCKER_RESOURCE_ grant (as far as
// there are pieces). Whatever they hold, an explicit device list names each device once, by a
// non-empty identifier that the request has.
#include <set>

#include "fuzz/check.h"
#include "internal/config/image/image.h"

using vxu::fuzz::Require;
namespace image = vxu::config::image;

namespace {

// The host's devices as the grant sees them: two PCI devices, the first with two partitions.
vxu::Result<vxu::qovxu::UniqueIdIndexMap> hostUniqueIds() {
  return vxu::qovxu::UniqueIdIndexMap{
      {"0x12c", {0, 1}}, {"12c", {0, 1}}, {"0xabcdef0123", {2}}, {"abcdef0123", {2}}};
}

std::vector<std::string> environmentOf(std::string_view input) {
  static constexpr std::string_view names[] = {
      "VXU_VISIBLE_DEVICES=", "ZMR_VISIBLE_DEVICES=", "DOCKER_RESOURCE_VXU="};
  std::vector<std::string> env;
  for (const auto name : names) {
    const size_t end = input.find('\0');
    env.push_back(std::string(name) + std::string(input.substr(0, end)));
    if (end == std::string_view::npos)
      break;
    input.remove_prefix(end + 1);
  }
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto request =
      image::New({.env = environmentOf({reinterpret_cast<const char*>(data), size}),
                  .uniqueIdIndexMap = hostUniqueIds});
  Require(request.has_value(), "every environment entry has a name");
  const auto devices = request->DevicesFromEnvvars({"VXU_VISIBLE_DEVICES", "ZMR_VISIBLE_DEVICES"});
  const auto list = devices->List();
  if (dynamic_cast<const image::DeviceList*>(devices.get()) != nullptr) {
    Require(std::set<std::string>(list.begin(), list.end()).size() == list.size(),
            "a device list names each device once");
    for (const auto& id : list)
      Require(!id.empty() && devices->Has(id), "a listed device is a requested one");
  }
  (void)request->VisibleDevicesFromEnvVar();
  (void)request->OnlyFullyQualifiedCDIDevices();
  return 0;
}
