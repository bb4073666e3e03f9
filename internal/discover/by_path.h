// The hook that recreates, inside the container, the /dev/dri/by-path links of the DRM nodes a
// container receives, so that software addressing devices by PCI path finds them.
#pragma once

#include <string>

#include "internal/discover/discover.h"
#include "internal/logger/logger.h"

namespace vxu::discover {

class drmDevicesByPath : public None {
 public:
  // `devicesFrom` decides which links count: those whose target is one of its devices' nodes.
  drmDevicesByPath(std::shared_ptr<const logger::Interface> logger, std::string zmrCDIHookPath,
                   std::string devRoot, DiscoverPtr devicesFrom);

  Result<std::vector<Hook>> Hooks() const override;

 private:
  Result<std::vector<std::string>> getSpecificLinkArgs(const std::vector<Device>& devices) const;

  std::shared_ptr<const logger::Interface> logger_;
  std::string zmrCDIHookPath_;
  std::string devRoot_;
  DiscoverPtr devicesFrom_;
};

}  // namespace vxu::discover
