#include "internal/discover/user_group.h"

#include <grp.h>

#include <cerrno>
#include <cstring>

#include "internal/info/groups.h"

namespace vxu::discover {

Result<std::vector<uint32_t>> userGroup::AdditionalGIDs() const {
  std::vector<uint32_t> gids;
  for (const auto& name : groups_) {
    const auto gid = GetGid(name);
    if (!gid) {
      logger_->Warningf("Failed to get group id: {}, {}", name, gid.error());
      continue;
    }
    gids.push_back(*gid);
  }
  return gids;
}

DiscoverPtr NewUserGroupDiscover(std::shared_ptr<const logger::Interface> logger,
                                 std::vector<std::string> groups) {
  if (groups.empty()) {
    if (auto found = info::GetAdditionalGroups()) {
      groups = std::move(*found);
    } else {
      logger->Warningf("failed to get groups: {}", found.error());
    }
  }
  return std::make_shared<userGroup>(std::move(logger), std::move(groups));
}

Result<uint32_t> GetGid(const std::string& name) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  int status;
  while ((status = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
         ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0)
    return Fail(Errorf("group: lookup groupname {}: {}", name, std::strerror(status)));
  if (found == nullptr)
    return Fail(Errorf("group: unknown group {}", name));
  return static_cast<uint32_t>(found->gr_gid);
}

}  // namespace vxu::discover
