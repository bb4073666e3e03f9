// The hook that recreates, inside the container, the /dev/dri/by-path links of the DRM nodes a
// container receives, so that software addressing devices by PCI path finds them.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/discover/discover.h"
#include "internal/logger/logger.h"

namespace vxu::discover {

// The /dev/dri/by-path links of a device root, located and read on first use only, so that the
// discoverers of every device of a host share one pass over the directory.
class ByPathLinks {
 public:
  struct Link {
    std::string path;    // as found on the host
    std::string target;  // as read, usually relative, such as ../card0
  };

  ByPathLinks(std::shared_ptr<const logger::Logger> logger, std::string devRoot);

  // Empty, after a warning, when no link can be located; a link that cannot be read is skipped
  // with a warning.
  const std::vector<Link>& Get() const;

 private:
  std::shared_ptr<const logger::Logger> logger_;
  std::string devRoot_;
  mutable std::once_flag read_;
  mutable std::vector<Link> links_;
};

class DrmDevicesByPath : public None {
 public:
  // `devicesFrom` decides which links count: those whose target is one of its devices' nodes.
  // The links come from `links` when given (shared with other devices), else from `devRoot`.
  DrmDevicesByPath(std::shared_ptr<const logger::Logger> logger, std::string zmrCDIHookPath,
                   std::string devRoot, DiscoverPtr devicesFrom,
                   std::shared_ptr<const ByPathLinks> links = nullptr);

  Result<std::vector<Hook>> Hooks() const override;

 private:
  Result<std::vector<std::string>> getSpecificLinkArgs(const std::vector<Device>& devices) const;

  std::shared_ptr<const logger::Logger> logger_;
  std::string zmrCDIHookPath_;
  DiscoverPtr devicesFrom_;
  std::shared_ptr<const ByPathLinks> links_;
};

}  // namespace vxu::discover
