#include "pkg/q7100cdi/namer.h"

#include <fmt/format.h>

namespace vxu::q7100cdi {

Result<std::vector<std::string>> DeviceNamers::GetDeviceNames(const std::string& id,
                                                              const UUIDer& device) const {
  std::vector<std::string> names;
  for (const auto& namer : namers) {
    auto name = namer->GetDeviceName(id, device);
    if (!name)
      return Fail(name.error());
    if (!name->empty())
      names.push_back(std::move(*name));
  }
  if (names.empty())
    return Fail(Error("no names defined"));
  return names;
}

Result<std::shared_ptr<const DeviceNamer>> NewDeviceNamer(std::string_view strategy) {
  if (strategy == "index")
    return std::make_shared<const deviceNameIndex>("", "");
  if (strategy == "type-index")
    return std::make_shared<const deviceNameIndex>("kpx", "mig");
  if (strategy == "uuid")
    return std::make_shared<const deviceNameUUID>();
  return Fail(Errorf("invalid device name strategy: {}", strategy));
}

Result<std::string> deviceNameIndex::GetDeviceName(const std::string& id, const UUIDer&) const {
  return fmt::format("{}{}", kpxPrefix_, id);
}

Result<std::string> deviceNameIndex::GetMigDeviceName(const std::string& id, const UUIDer&,
                                                      int migIndex, const UUIDer&) const {
  return fmt::format("{}{}:{}", migPrefix_, id, migIndex);
}

Result<std::string> deviceNameUUID::GetDeviceName(const std::string&, const UUIDer& device) const {
  return fmt::format("kpx-{}", device.GetUUID());
}

Result<std::string> deviceNameUUID::GetMigDeviceName(const std::string&, const UUIDer&, int,
                                                     const UUIDer& migDevice) const {
  return migDevice.GetUUID();
}

}  // namespace vxu::q7100cdi
