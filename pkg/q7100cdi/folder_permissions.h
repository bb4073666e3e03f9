// The hook that opens up the device folders a container receives (/dev/dri) to everybody in the
// container, so that an unprivileged process can reach the nodes inside.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/discover/discover.h"
#include "internal/logger/logger.h"

namespace vxu::q7100cdi {

// A discoverer that yields only that hook.
class DeviceFolderPermissions : public discover::None {
 public:
  // `devices` is the discoverer whose device nodes decide which folders count.
  DeviceFolderPermissions(std::shared_ptr<const logger::Logger> logger, std::string devRoot,
                          std::string zmrCDIHookPath, discover::DiscoverPtr devices)
      : logger_(std::move(logger)),
        devRoot_(std::move(devRoot)),
        zmrCDIHookPath_(std::move(zmrCDIHookPath)),
        devices_(std::move(devices)) {}

  // One createContainer hook "chmod --mode 755 --path <folder>..." for the folders of interest
  // that hold a device node directly; none when no such folder does.
  Result<std::vector<discover::Hook>> Hooks() const override;

 private:
  Result<std::vector<std::string>> getDeviceSubfolders() const;

  std::shared_ptr<const logger::Logger> logger_;
  std::string devRoot_;
  std::string zmrCDIHookPath_;
  discover::DiscoverPtr devices_;
};

}  // namespace vxu::q7100cdi
