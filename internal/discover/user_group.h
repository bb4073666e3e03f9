// The supplementary groups a container's process needs to open the device nodes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/discover/discover.h"
#include "internal/logger/logger.h"

namespace vxu::discover {

class UserGroup : public None {
 public:
  UserGroup(std::shared_ptr<const logger::Logger> logger, std::vector<std::string> groups)
      : logger_(std::move(logger)), groups_(std::move(groups)) {}

  // The IDs of the groups that exist, in order; unknown groups are skipped with a warning.
  Result<std::vector<uint32_t>> AdditionalGIDs() const override;

 private:
  std::shared_ptr<const logger::Logger> logger_;
  std::vector<std::string> groups_;
};

// With no groups given, "video" and the groups the udev rules give the kfd subsystem.
DiscoverPtr NewUserGroupDiscover(std::shared_ptr<const logger::Logger> logger,
                                 std::vector<std::string> groups);

// The numeric ID of a group of the system's group database, "/etc/group". The file is read
// directly rather than through the C library: the programs are linked statically, and a static
// getgrnam_r that misses in the file falls through to the NSS modules named in
// /etc/nsswitch.conf (systemd, sss, ...), which a static program cannot load safely.
Result<uint32_t> GetGid(const std::string& name);

// The ID of group `name` in the text of a group database in the format of /etc/group: lines of
// name:password:gid[:members], blank lines, "#" comments and NIS "+"/"-" lines skipped; the first
// entry of that name counts.
Result<uint32_t> GidInGroupDatabase(std::string_view database, const std::string& name);

}  // namespace vxu::discover
