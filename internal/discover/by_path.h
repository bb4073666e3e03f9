// The hook that recreates, inside the container, the /dev/dri/by-path links of the DRM nodes a
// container receives, so that software addressing devices by PCI path finds them.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/discover/discover.h"
#include "internal/logger/logger.h"

namespace vxu::discover {

// The /dev/dri/by-path links of a device root, listed and read on first use only, so that the
// discoverers of every device of a host share one pass over the directory. A link's target is
// checked (a file, following the link) only when a device asks for it: a container given 2 of 16
// devices stats 4 links, not 32.
class ByPathLinks {
 public:
  struct Link {
    std::string path;    // as found on the host
    std::string target;  // as read, usually relative, such as ../card0
  };

  ByPathLinks(std::shared_ptr<const logger::Logger> logger, std::string devRoot);

  // The links, in the order of their paths, whose target exists, is no directory and has one of
  // `nodeNames` as its last element. The first call lists and reads them: a warning when no link
  // can be located, and one for each link that cannot be read, which is skipped.
  std::vector<Link> To(const std::set<std::string>& nodeNames) const;

 private:
  struct Entry {
    Link link;
    std::optional<bool> isFile;  // whether the link passes the file locator's check, once known
  };

  void read() const;
  bool isFile(Entry& entry) const;
  void warnWhenNoneIsAFile() const;

  std::shared_ptr<const logger::Logger> logger_;
  std::string devRoot_;
  mutable std::mutex mutex_;
  mutable bool read_ = false;
  mutable bool anyIsAFile_ = false;
  mutable std::vector<Entry> entries_;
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
