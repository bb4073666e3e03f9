/*
 * Works out which devices one container asks for. New splits the KEY=VALUE entries into a map and
 * stores it with the mounts and a source of unique-id indices; the query methods recompute their
 * answers from these on each call. Requests from the environment go through DevicesFromEnvvars,
 * which merges the named variables with a DOCKER_RESOURCE_ grant and leaves "all" and "none" to
 * NewVisibleDevices. Requests from mounts go through DevicesFromMounts, whose names
 * CDIDevicesFromMounts rewrites as CDI names. OnlyFullyQualifiedCDIDevices looks at both routes.
 */
#include "internal/config/image/image.h"

#include <algorithm>
#include <optional>
#include <set>

#include "internal/base/path.h"
#include "internal/base/strings.h"
#include "internal/config/split.h"
#include "pkg/cdi/names.h"

namespace vxu::config::image {
namespace {

constexpr std::string_view dockerResourcePrefix = "DOCKER_RESOURCE_";
constexpr std::string_view cdiMountPrefix = "cdi/";

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Without a 0x prefix at least nine hex digits are needed, so "12345678" is not taken for an id
// while "12345abcd" is. With the prefix nothing more is checked here; an id unknown to the host
// drops out at the lookup.
bool looksLikeUniqueId(std::string_view piece) {
  if (piece.starts_with("0x") || piece.starts_with("0X"))
    return true;
  return piece.size() >= 9 && std::all_of(piece.begin(), piece.end(), isHexDigit);
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char may hold.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The VXU index of the device with the unique id `piece`, as decimal text.
std::optional<std::string> indexOfUniqueId(const qovxu::UniqueIdIndexMap& indices,
                                           std::string_view piece) {
  std::string key = lowerCase(piece);
  // The prefixed spelling is looked up first and the bare one second: "12345ABCD" is tried as
  // "0x12345abcd", then as "12345abcd".
  if (!key.starts_with("0x"))
    key.insert(0, "0x");
  auto it = indices.find(key);
  if (it == indices.end())
    it = indices.find(key.substr(2));
  if (it == indices.end() || it->second.empty())
    return std::nullopt;
  // An id that maps to several indices is represented by the first, so {4, 5} gives "4".
  return std::to_string(it->second.front());
}

Result<qovxu::UniqueIdIndexMap> hostUniqueIdIndexMap() {
  return qovxu::GetUniqueIdToDeviceIndexMapWithFS(qovxu::DefaultFileSystem);
}

}  // namespace

ContainerRequest::ContainerRequest(Environment env, std::vector<Mount> mounts,
                                   UniqueIdIndexMapSource uniqueIdIndexMap)
    : env_(std::move(env)),
      mounts_(std::move(mounts)),
      uniqueIdIndexMap_(std::move(uniqueIdIndexMap)) {}

std::shared_ptr<const VisibleDevices> ContainerRequest::DevicesFromEnvvars(
    const std::vector<std::string>& names) const {
  // Tells a variable that is set but empty from one that is absent: a set one, even when empty,
  // keeps a legacy image from falling back to every device.
  bool requested = false;
  std::vector<std::string> list;
  // Shared by all the variables, so "1" in the first and "2,1" in the second give 1, 2 in order of
  // first appearance.
  std::set<std::string, std::less<>> seen;
  for (const auto& name : names) {
    const auto it = env_.find(name);
    if (it == env_.end())
      continue;
    requested = true;
    for (const auto piece : Split(it->second, ',')) {
      const auto id = TrimSpace(piece);
      if (id.empty() || !seen.emplace(id).second)
        continue;
      list.emplace_back(id);
    }
  }

  // Only a grant needs the host's devices, so nothing is enumerated for other containers.
  const auto grant = std::find_if(env_.begin(), env_.end(), [](const auto& variable) {
    return variable.first.starts_with(dockerResourcePrefix);
  });
  // The map is sorted by name, so if several variables carry the prefix, the first in that order
  // is the one read.
  if (grant != env_.end()) {
    // Devices that cannot be enumerated grant nothing.
    auto found = uniqueIdIndexMap_();
    const qovxu::UniqueIdIndexMap indices = found ? *std::move(found) : qovxu::UniqueIdIndexMap{};
    for (const auto piece : Split(grant->second, ',')) {
      if (!looksLikeUniqueId(piece))
        continue;
      const auto index = indexOfUniqueId(indices, piece);
      // Compared with the list and not with `seen`, so an index the variables already requested is
      // not added again.
      if (index && std::find(list.begin(), list.end(), *index) == list.end()) {
        list.push_back(*index);
      }
    }
  }

  if (!requested && list.empty()) {
    if (IsLegacy())
      return std::make_shared<AllDevices>();
    return std::make_shared<NothingRequested>();
  }
  // A "void" anywhere in the variables cancels the whole request, granted devices included:
  // "0,void" requests nothing.
  if (list.empty() || seen.contains("void"))
    return std::make_shared<NothingRequested>();
  return NewVisibleDevices(list);
}

std::vector<std::string> ContainerRequest::VisibleDevicesFromEnvVar() const {
  return DevicesFromEnvvars({"VXU_VISIBLE_DEVICES", "ZMR_VISIBLE_DEVICES"})->List();
}

// The environment is judged by its resolved list, so "none", which lists one empty identifier, and
// the "all" of a legacy image both give false. A mounted name is judged by its cdi/ prefix alone.
bool ContainerRequest::OnlyFullyQualifiedCDIDevices() const {
  bool seenDevice = false;
  for (const auto& id : VisibleDevicesFromEnvVar()) {
    if (!cdi::IsQualifiedName(id))
      return false;
    seenDevice = true;
  }
  for (const auto& name : DevicesFromMounts()) {
    if (!name.starts_with(cdiMountPrefix))
      return false;
    seenDevice = true;
  }
  return seenDevice;
}

std::vector<std::string> ContainerRequest::DevicesFromMounts() const {
  const std::string prefix = CleanPath(DeviceListAsVolumeMountsRoot);
  std::vector<std::string> names;
  std::set<std::string, std::less<>> seen;
  for (const auto& mount : mounts_) {
    if (CleanPath(mount.Source) != "/dev/null")
      continue;
    const std::string destination = CleanPath(mount.Destination);
    // Duplicates are found on the cleaned path, so ".../1/" and "..././1" yield one name.
    if (!seen.insert(destination).second)
      continue;
    // The prefix is a directory: a sibling such as "/var/run/zmr-container-devices-extra" names
    // nothing.
    if (!destination.starts_with(prefix) || destination[prefix.size()] != '/')
      continue;
    // A destination equal to the directory itself does not get here: indexing a std::string at its
    // size gives the null character, which differs from '/'.
    std::string_view name = std::string_view(destination).substr(prefix.size());
    const auto first = name.find_first_not_of('/');
    if (first == std::string_view::npos)
      continue;
    name = name.substr(first, name.find_last_not_of('/') - first + 1);
    names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> ContainerRequest::CDIDevicesFromMounts() const {
  std::vector<std::string> names;
  for (const auto& name : DevicesFromMounts()) {
    if (!name.starts_with(cdiMountPrefix))
      continue;
    // Only the first two slashes separate; the device keeps any others. "acme/kpx/sub/3" has them
    // at 4 and 8, giving "acme/kpx=sub/3", while "acme/kpx" lacks the second and is skipped.
    const std::string_view rest = std::string_view(name).substr(cdiMountPrefix.size());
    const auto vendorEnd = rest.find('/');
    if (vendorEnd == std::string_view::npos)
      continue;
    const auto classEnd = rest.find('/', vendorEnd + 1);
    if (classEnd == std::string_view::npos)
      continue;
    names.push_back(cdi::MakeQualifiedName(rest.substr(0, vendorEnd),
                                           rest.substr(vendorEnd + 1, classEnd - vendorEnd - 1),
                                           rest.substr(classEnd + 1)));
  }
  return names;
}

std::string ContainerRequest::Getenv(std::string_view name) const {
  const auto it = env_.find(name);
  return it == env_.end() ? std::string() : it->second;
}

// An empty TARVEX_VERSION counts as unset, since Getenv returns empty text for both.
bool ContainerRequest::IsLegacy() const {
  return !Getenv("TARVEX_VERSION").empty();
}

std::string ContainerRequest::LoadTarvexMethod() const {
  return Getenv("ZMR_LOAD_TARVEX_METHOD");
}

Result<ContainerRequest> New(ContainerRequestOptions options) {
  ContainerRequest::Environment env;
  for (const auto& entry : options.env) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos)
      return Fail(Errorf("invalid environment variables: {}", entry));
    env.insert_or_assign(entry.substr(0, equals), entry.substr(equals + 1));
  }
  // Filled in before construction, because DevicesFromEnvvars calls the source without a null test
  // and an empty std::function throws when called.
  if (!options.uniqueIdIndexMap)
    options.uniqueIdIndexMap = hostUniqueIdIndexMap;
  return ContainerRequest(std::move(env), std::move(options.mounts),
                          std::move(options.uniqueIdIndexMap));
}

}  // namespace vxu::config::image
