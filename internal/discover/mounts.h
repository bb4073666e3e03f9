// Host paths found by a locator, as read-only bind mounts (`LocatedMounts`), as device nodes
// (`CharDevices`) or, for PCI devices, as the sysfs directories their links point to
// (`PciMounts`). Each computes its findings once and remembers a non-empty result.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/discover/discover.h"
#include "internal/logger/logger.h"
#include "internal/lookup/locator.h"

namespace vxu::discover {

class LocatedMounts : public None {
 public:
  LocatedMounts(std::shared_ptr<const logger::Logger> logger,
                std::shared_ptr<const lookup::Locator> lookup, std::string root,
                std::vector<std::string> required);

  Result<std::vector<Mount>> Mounts() const override;

 protected:
  struct Located {
    std::string hostPath;
    std::string path;  // in the container
  };
  using LocatedList = std::shared_ptr<const std::vector<Located>>;

  // The selected host paths and their container paths: those remembered, or those located now
  // (remembered when there are any). Shared rather than copied, and without mount options, as the
  // device discoverer turns them into devices.
  Result<LocatedList> locate() const;
  // What `make` makes of each located path, in order.
  template <typename T, typename Make>
  Result<std::vector<T>> eachLocated(Make&& make) const {
    const auto located = locate();
    if (!located)
      return Fail(located.error());
    std::vector<T> made;
    made.reserve((*located)->size());
    for (const auto& each : **located)
      made.push_back(make(each));
    return made;
  }

  // The host path to mount for a located path, or nullopt to skip it.
  virtual std::optional<std::string> hostPathOf(const std::string& located) const;
  virtual std::vector<std::string> mountOptions() const;
  // The located path with the root text removed from its front.
  std::string relativeTo(const std::string& path) const;

  std::shared_ptr<const logger::Logger> logger_;
  std::shared_ptr<const lookup::Locator> lookup_;
  std::string root_;
  std::vector<std::string> required_;

 private:
  mutable std::mutex mutex_;
  mutable LocatedList cache_;
};

class CharDevices : public LocatedMounts {
 public:
  using LocatedMounts::LocatedMounts;
  Result<std::vector<Device>> Devices() const override;
  Result<std::vector<Mount>> Mounts() const override { return std::vector<Mount>{}; }
};

class PciMounts : public LocatedMounts {
 public:
  using LocatedMounts::LocatedMounts;

 protected:
  // The sysfs device directory that the /sys/bus/pci/devices link points to.
  std::optional<std::string> hostPathOf(const std::string& located) const override;
  std::vector<std::string> mountOptions() const override { return {"rbind", "rprivate"}; }
};

// Read-only bind mounts of what `lookup` finds for `required`; `root` is taken below "/".
DiscoverPtr NewMounts(std::shared_ptr<const logger::Logger> logger,
                      std::shared_ptr<const lookup::Locator> lookup, const std::string& root,
                      std::vector<std::string> required);

// The character devices under `devRoot` matching `devices`.
std::shared_ptr<const CharDevices> NewCharDeviceDiscoverer(
    std::shared_ptr<const logger::Logger> logger, const std::string& devRoot,
    std::vector<std::string> devices);

// The sysfs directories of the given PCI bus IDs, located in "/sys/bus/pci/devices" under `root`.
DiscoverPtr NewPCIMounts(std::shared_ptr<const logger::Logger> logger, const std::string& root,
                         std::vector<std::string> busIDs);

}  // namespace vxu::discover
