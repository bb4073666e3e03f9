// The supplementary groups a container's process needs to open the device nodes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/discover/discover.h"
#include "internal/logger/logger.h"

namespace vxu::discover {

class userGroup : public None {
 public:
  userGroup(std::shared_ptr<const logger::Interface> logger, std::vector<std::string> groups)
      : logger_(std::move(logger)), groups_(std::move(groups)) {}

  // The IDs of the groups that exist, in order; unknown groups are skipped with a warning.
  Result<std::vector<uint32_t>> AdditionalGIDs() const override;

 private:
  std::shared_ptr<const logger::Interface> logger_;
  std::vector<std::string> groups_;
};

// With no groups given, "video" and the groups the udev rules give the kfd subsystem.
DiscoverPtr NewUserGroupDiscover(std::shared_ptr<const logger::Interface> logger,
                                 std::vector<std::string> groups);

// The numeric ID of a group of the system's group database.
Result<uint32_t> GetGid(const std::string& name);

}  // namespace vxu::discover
