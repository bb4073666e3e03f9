// How CDI device entries are named: by the tool's index ("0"), by a typed index ("kpx0") or by the
// device's unique identifier ("kpx-<unique id>"). Several strategies give several entries for one
// device.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "pkg/q7100lib/device/device.h"

namespace vxu::q7100cdi {

class UUIDer {
 public:
  virtual ~UUIDer() = default;
  virtual std::string GetUUID() const = 0;
};

// A device of the device library seen as a UUIDer, for the length of one call.
class convert : public UUIDer {
 public:
  explicit convert(const q7100lib::device::Device& device) : device_(device) {}
  std::string GetUUID() const override { return device_.GetUUID(); }

 private:
  const q7100lib::device::Device& device_;
};

class DeviceNamer {
 public:
  virtual ~DeviceNamer() = default;
  virtual Result<std::string> GetDeviceName(const std::string& id, const UUIDer& device) const = 0;
  virtual Result<std::string> GetMigDeviceName(const std::string& id, const UUIDer& device,
                                               int migIndex, const UUIDer& migDevice) const = 0;
};

// The namers in the order their names are given.
struct DeviceNamers {
  std::vector<std::shared_ptr<const DeviceNamer>> namers;

  // Every namer's name, empty names left out; "no names defined" when none is left.
  Result<std::vector<std::string>> GetDeviceNames(const std::string& id,
                                                  const UUIDer& device) const;
};

// "index", "type-index" or "uuid", matched exactly; anything else is
// "invalid device name strategy: %v".
Result<std::shared_ptr<const DeviceNamer>> NewDeviceNamer(std::string_view strategy);

// The index with a prefix: none for "index", "kpx" (and "mig" for partitions) for "type-index".
class deviceNameIndex : public DeviceNamer {
 public:
  deviceNameIndex(std::string kpxPrefix, std::string migPrefix)
      : kpxPrefix_(std::move(kpxPrefix)), migPrefix_(std::move(migPrefix)) {}
  Result<std::string> GetDeviceName(const std::string& id, const UUIDer& device) const override;
  Result<std::string> GetMigDeviceName(const std::string& id, const UUIDer& device, int migIndex,
                                       const UUIDer& migDevice) const override;

 private:
  std::string kpxPrefix_;
  std::string migPrefix_;
};

// "kpx-" and the device's unique identifier, whatever the index.
class deviceNameUUID : public DeviceNamer {
 public:
  Result<std::string> GetDeviceName(const std::string& id, const UUIDer& device) const override;
  Result<std::string> GetMigDeviceName(const std::string& id, const UUIDer& device, int migIndex,
                                       const UUIDer& migDevice) const override;
};

}  // namespace vxu::q7100cdi
