#include "internal/discover/user_group.h"

#include <charconv>

#include "internal/base/gofmt.h"
#include "internal/base/read_file.h"
#include "internal/base/strings.h"
#include "internal/info/groups.h"

namespace vxu::discover {

namespace {

constexpr const char* groupDatabase = "/etc/group";

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto colon = line.find(':');
    fields.push_back(line.substr(0, colon));
    if (colon == std::string_view::npos)
      return fields;
    line.remove_prefix(colon + 1);
  }
}

// The line is an entry of group `name`: its first field is the name.
bool isEntryOf(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':';
}

Error lookupFailure(const std::string& name, const Error& readFailure) {
  return Errorf("group: lookup groupname {}: {}", name, readFailure);
}

}  // namespace

Result<std::vector<uint32_t>> UserGroup::AdditionalGIDs() const {
  std::vector<uint32_t> gids;
  if (groups_.empty())
    return gids;
  // One reading of the database serves every group.
  const auto database = ReadRegularFile(groupDatabase);
  for (const auto& name : groups_) {
    const auto gid = database ? GidInGroupDatabase(*database, name)
                              : Result<uint32_t>(Fail(lookupFailure(name, database.error())));
    if (!gid) {
      // Kept as written (name and error joined by ", "): log readers match this line.
      logger_->Warningf("Failed to get group id: {}, {}", name, gid.error());
      continue;
    }
    gids.push_back(*gid);
  }
  return gids;
}

DiscoverPtr NewUserGroupDiscover(std::shared_ptr<const logger::Logger> logger,
                                 std::vector<std::string> groups) {
  if (groups.empty()) {
    if (auto found = info::GetAdditionalGroups()) {
      groups = std::move(*found);
    } else {
      logger->Warningf("failed to get groups: {}", found.error());
    }
  }
  return std::make_shared<UserGroup>(std::move(logger), std::move(groups));
}

// The "group: ..." texts are kept as written (those of the group look-up the toolkit was first
// built on): they appear in the warnings that log readers match.
Result<uint32_t> GidInGroupDatabase(std::string_view database, const std::string& name) {
  while (!name.empty() && !database.empty()) {
    const auto end = database.find('\n');
    const std::string_view line = TrimSpace(database.substr(0, end));
    database.remove_prefix(end == std::string_view::npos ? database.size() : end + 1);
    if (line.empty() || line.front() == '#' || line.front() == '+' || line.front() == '-')
      continue;
    // Only the entries of the name are split into fields.
    if (!isEntryOf(line, name))
      continue;
    const auto fields = splitFields(line);
    if (fields.size() < 3)
      continue;
    uint32_t gid = 0;
    const auto text = fields[2];
    const auto [rest, status] = std::from_chars(text.data(), text.data() + text.size(), gid);
    if (text.empty() || status != std::errc() || rest != text.data() + text.size())
      return Fail(Errorf("group: invalid gid {} of group {}", Quote(text), name));
    return gid;
  }
  return Fail(Errorf("group: unknown group {}", name));
}

Result<uint32_t> GetGid(const std::string& name) {
  const auto database = ReadRegularFile(groupDatabase);
  if (!database)
    return Fail(lookupFailure(name, database.error()));
  return GidInGroupDatabase(*database, name);
}

}  // namespace vxu::discover
