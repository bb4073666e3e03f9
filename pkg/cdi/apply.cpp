// ContainerEdits::Apply: the edits written into an OCI specification with the OCI field names.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/base/system_error.h"
#include "pkg/cdi/container_edits.h"

namespace vxu::cdi {
namespace {

using nlohmann::ordered_json;
using JsonType = ordered_json::value_t;

// One step from a member of the OCI specification down to one of its members, with the JSON type
// that member must have.
struct Step {
  std::string_view key;
  JsonType type;
};

constexpr Step processEnv[] = {{"process", JsonType::object}, {"env", JsonType::array}};
constexpr Step processUser[] = {{"process", JsonType::object}, {"user", JsonType::object}};
constexpr Step userAdditionalGids[] = {{"additionalGids", JsonType::array}};
constexpr Step processAdditionalGids[] = {
    {"process", JsonType::object}, {"user", JsonType::object}, {"additionalGids", JsonType::array}};
constexpr Step linuxObject[] = {{"linux", JsonType::object}};
constexpr Step linuxDevices[] = {{"linux", JsonType::object}, {"devices", JsonType::array}};
constexpr Step linuxDeviceRules[] = {
    {"linux", JsonType::object}, {"resources", JsonType::object}, {"devices", JsonType::array}};
constexpr Step linuxNetDevices[] = {{"linux", JsonType::object}, {"netDevices", JsonType::object}};
constexpr Step specMounts[] = {{"mounts", JsonType::array}};

std::array<Step, 2> hookPoint(const std::string& hookName) {
  return {{{"hooks", JsonType::object}, {hookName, JsonType::array}}};
}

// Checks the members along `path` without changing anything: each has the type of its step or is
// missing or null, since applying the edits creates it then. Below a missing member there is
// nothing more to check.
Result<> checkPath(const ordered_json& spec, std::span<const Step> path) {
  const ordered_json* node = &spec;
  for (const Step& step : path) {
    const auto found = node->find(step.key);
    if (found == node->end() || found->is_null())
      return {};
    if (found->type() != step.type) {
      return Fail(Errorf("invalid OCI spec: OCI spec member {} is a {}", Quote(step.key),
                         found->type_name()));
    }
    node = &*found;
  }
  return {};
}

// Adds a member at the end of an object. A member of the object's vector holds its key as a
// const string, so a vector that grows copies every member, value and all, instead of moving it;
// adding "devices" to "linux" would copy all of it. A full vector is rebuilt here with its keys
// copied and its values moved.
ordered_json& addMember(ordered_json& object, std::string_view key, ordered_json value) {
  auto& members = object.get_ref<ordered_json::object_t&>();
  if (members.size() == members.capacity()) {
    ordered_json::object_t grown;
    grown.reserve(2 * members.size() + 1);
    for (auto& [name, member] : members)
      grown.emplace_back(name, std::move(member));
    members = std::move(grown);
  }
  members.emplace_back(key, std::move(value));
  return members.back().second;
}

void setMember(ordered_json& object, std::string_view key, ordered_json value) {
  if (const auto found = object.find(key); found != object.end()) {
    *found = std::move(value);
  } else {
    addMember(object, key, std::move(value));
  }
}

// The member at the end of `path`, creating the missing ones and replacing null ones with empty
// values of their types. The types were checked by checkPath before the first change.
ordered_json& reach(ordered_json& spec, std::span<const Step> path) {
  ordered_json* node = &spec;
  for (const Step& step : path) {
    const auto found = node->find(step.key);
    if (found == node->end()) {
      node = &addMember(*node, step.key, ordered_json(step.type));
      continue;
    }
    if (found->is_null())
      *found = ordered_json(step.type);
    node = &*found;
  }
  return *node;
}

// An empty object with room for `size` members, so that adding them copies nothing. (Made from its
// type: ordered_json::object() goes through an initializer list.)
ordered_json objectWithRoom(size_t size) {
  ordered_json object(JsonType::object);
  object.get_ref<ordered_json::object_t&>().reserve(size);
  return object;
}

// Depth of a cleaned path: its elements below the root ("." is one, "/" none).
size_t depthOf(std::string_view cleaned) {
  if (cleaned == "/")
    return 0;
  const auto separators = static_cast<size_t>(std::ranges::count(cleaned, '/'));
  return separators + 1 - (cleaned.front() == '/' ? 1 : 0);
}

std::string_view textOf(const ordered_json& value, std::string_view key) {
  const auto found = value.find(key);
  if (found == value.end() || !found->is_string())
    return {};
  return found->get_ref<const std::string&>();
}

std::string_view envName(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

void applyEnv(ordered_json& spec, const std::vector<std::string>& env) {
  ordered_json& list = reach(spec, processEnv);
  for (const std::string& entry : env) {
    const std::string_view name = envName(entry);
    auto sameName = [&](const ordered_json& e) {
      return e.is_string() && envName(e.get_ref<const std::string&>()) == name;
    };
    // A name set twice in the container would leave which value wins to the reader; keep one.
    const auto first = std::find_if(list.begin(), list.end(), sameName);
    if (first == list.end()) {
      list.push_back(entry);
      continue;
    }
    *first = entry;
    for (auto it = first + 1; it != list.end();)
      it = sameName(*it) ? list.erase(it) : it + 1;
  }
}

struct HostNode {
  std::string type;
  int64_t major;
  int64_t minor;
  uint32_t fileMode;
  uint32_t uid;
  uint32_t gid;
};

Result<HostNode> examineHostNode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    return Fail(SystemError("failed to examine host device node", Quote(path), err));
  }
  std::string type;
  if (S_ISCHR(st.st_mode)) {
    type = "c";
  } else if (S_ISBLK(st.st_mode)) {
    type = "b";
  } else if (S_ISFIFO(st.st_mode)) {
    type = "p";
  } else {
    return Fail(Errorf("host path {} is not a device node", Quote(path)));
  }
  return HostNode{type,      major(st.st_rdev), minor(st.st_rdev), st.st_mode & 0777u,
                  st.st_uid, st.st_gid};
}

bool sameDeviceType(const std::string& given, const std::string& host) {
  return given == host || (given == "u" && host == "c");
}

// Fills what the node leaves out from the node on the host. A node whose type and numbers are
// given needs no host node; its mode and owner are still taken from one that exists.
Result<DeviceNode> completeFromHost(DeviceNode node) {
  const bool described = !node.type.empty() && (node.major != 0 || node.type == "p");
  if (described && node.fileMode && node.uid && node.gid)
    return node;
  auto host = examineHostNode(node.hostPath.empty() ? node.path : node.hostPath);
  if (!host) {
    if (described)
      return node;
    return Fail(Errorf("device node {}: {}", Quote(node.path), host.error()));
  }
  if (node.type.empty()) {
    node.type = host->type;
  } else if (!sameDeviceType(node.type, host->type)) {
    return Fail(Errorf("device node {}: type {} differs from the host node's type {}",
                       Quote(node.path), Quote(node.type), Quote(host->type)));
  }
  if (node.major == 0) {
    node.major = host->major;
    node.minor = host->minor;
  }
  if (!node.fileMode)
    node.fileMode = host->fileMode;
  if (!node.uid)
    node.uid = host->uid;
  if (!node.gid)
    node.gid = host->gid;
  return node;
}

// The device cgroup knows block and character devices only; an unbuffered character device is
// a character device to it, and a FIFO is not subject to it.
bool hasCgroupRule(const DeviceNode& node) {
  return node.type != "p";
}

bool anyAdditionalGid(const std::vector<uint32_t>& gids) {
  return std::any_of(gids.begin(), gids.end(), [](uint32_t gid) { return gid != 0; });
}

// Everything that can make applying the edits fail, settled before the first change and in the
// order in which applying them meets it, so that a failure leaves the specification as it was
// without a copy of it to fall back on: the device nodes completed from the host, the hook points,
// and the types of the members that the edits write to. The result is the completed nodes.
Result<std::vector<DeviceNode>> prepare(const ContainerEdits& edits, const ordered_json& spec) {
  auto checkIf = [&](bool written, std::span<const Step> path) {
    return written ? checkPath(spec, path) : Result<>{};
  };
  if (auto checked = checkIf(!edits.env.empty(), processEnv); !checked)
    return Fail(checked.error());
  std::vector<DeviceNode> nodes;
  nodes.reserve(edits.deviceNodes.size());
  for (const DeviceNode& given : edits.deviceNodes) {
    auto node = completeFromHost(given);
    if (!node)
      return Fail(node.error());
    for (const auto& checked :
         {checkPath(spec, linuxDevices), checkIf(hasCgroupRule(*node), linuxDeviceRules)}) {
      if (!checked)
        return Fail(checked.error());
    }
    nodes.push_back(std::move(*node));
  }
  if (auto checked = checkIf(!edits.mounts.empty(), specMounts); !checked)
    return Fail(checked.error());
  for (const Hook& hook : edits.hooks) {
    if (!IsHookName(hook.hookName)) {
      // Kept as written: the standard gives this text.
      return Fail(Errorf("unknown hook name {}", Quote(hook.hookName)));
    }
    if (auto checked = checkPath(spec, hookPoint(hook.hookName)); !checked)
      return Fail(checked.error());
  }
  for (const auto& checked :
       {checkIf(anyAdditionalGid(edits.additionalGids), processAdditionalGids),
        checkIf(edits.intelRdt.has_value(), linuxObject),
        checkIf(!edits.netDevices.empty(), linuxNetDevices)}) {
    if (!checked)
      return Fail(checked.error());
  }
  return nodes;
}

ordered_json ociDevice(const DeviceNode& node) {
  ordered_json device = objectWithRoom(7);
  addMember(device, "path", node.path);
  addMember(device, "type", node.type);
  if (node.type != "p") {
    addMember(device, "major", node.major);
    addMember(device, "minor", node.minor);
  }
  if (node.fileMode)
    addMember(device, "fileMode", *node.fileMode);
  if (node.uid)
    addMember(device, "uid", *node.uid);
  if (node.gid)
    addMember(device, "gid", *node.gid);
  return device;
}

ordered_json cgroupRule(const DeviceNode& node) {
  ordered_json rule = objectWithRoom(5);
  addMember(rule, "allow", true);
  addMember(rule, "type", node.type == "u" ? "c" : node.type);
  addMember(rule, "major", node.major);
  addMember(rule, "minor", node.minor);
  addMember(rule, "access", node.permissions.empty() ? "rwm" : node.permissions);
  return rule;
}

void applyDeviceNodes(ordered_json& spec, const std::vector<DeviceNode>& nodes) {
  for (const DeviceNode& node : nodes) {
    // Reached again for each node: adding a member to "linux" may move the others.
    ordered_json& devices = reach(spec, linuxDevices);
    const auto samePath = [&](const ordered_json& d) { return textOf(d, "path") == node.path; };
    if (const auto found = std::find_if(devices.begin(), devices.end(), samePath);
        found != devices.end()) {
      *found = ociDevice(node);
    } else {
      devices.push_back(ociDevice(node));
    }
    if (!hasCgroupRule(node))
      continue;
    ordered_json rule = cgroupRule(node);
    ordered_json& rules = reach(spec, linuxDeviceRules);
    if (std::find(rules.begin(), rules.end(), rule) == rules.end())
      rules.push_back(std::move(rule));
  }
}

ordered_json ociMount(const Mount& mount) {
  ordered_json m = objectWithRoom(4);
  addMember(m, "destination", mount.containerPath);
  if (!mount.type.empty())
    addMember(m, "type", mount.type);
  addMember(m, "source", mount.hostPath);
  if (!mount.options.empty())
    addMember(m, "options", mount.options);
  return m;
}

void applyMounts(ordered_json& spec, const std::vector<Mount>& mounts) {
  if (mounts.empty())
    return;
  ordered_json& list = reach(spec, specMounts);
  // Each destination of the list is cleaned once, for matching and for its depth.
  std::vector<std::string> destinations;
  destinations.reserve(list.size() + mounts.size());
  for (const ordered_json& m : list)
    destinations.push_back(CleanPath(textOf(m, "destination")));
  for (const Mount& mount : mounts) {
    std::string destination = CleanPath(mount.containerPath);
    const auto found = std::find(destinations.begin(), destinations.end(), destination);
    if (found != destinations.end()) {
      list[static_cast<size_t>(found - destinations.begin())] = ociMount(mount);
    } else {
      list.push_back(ociMount(mount));
      destinations.push_back(std::move(destination));
    }
  }
  // Parents before children, so that a mount is never hidden by one of its parent directory.
  std::vector<std::pair<size_t, ordered_json>> byDepth;
  byDepth.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i)
    byDepth.emplace_back(depthOf(destinations[i]), std::move(list[i]));
  std::ranges::stable_sort(byDepth, {}, &std::pair<size_t, ordered_json>::first);
  for (size_t i = 0; i < list.size(); ++i)
    list[i] = std::move(byDepth[i].second);
}

ordered_json ociHook(const Hook& hook) {
  ordered_json h = objectWithRoom(4);
  addMember(h, "path", hook.path);
  if (!hook.args.empty())
    addMember(h, "args", hook.args);
  if (!hook.env.empty())
    addMember(h, "env", hook.env);
  if (hook.timeout)
    addMember(h, "timeout", *hook.timeout);
  return h;
}

void applyHooks(ordered_json& spec, const std::vector<Hook>& hooks) {
  for (const Hook& hook : hooks)
    reach(spec, hookPoint(hook.hookName)).push_back(ociHook(hook));
}

void applyAdditionalGids(ordered_json& spec, const std::vector<uint32_t>& gids) {
  if (!anyAdditionalGid(gids))
    return;
  ordered_json& user = reach(spec, processUser);
  // uid and gid are required members of an OCI user.
  if (!user.contains("uid"))
    addMember(user, "uid", 0);
  if (!user.contains("gid"))
    addMember(user, "gid", 0);
  ordered_json& list = reach(user, userAdditionalGids);
  for (const uint32_t gid : gids) {
    if (gid != 0 && std::find(list.begin(), list.end(), gid) == list.end())
      list.push_back(gid);
  }
}

void applyIntelRdt(ordered_json& spec, const IntelRdt& rdt) {
  ordered_json value = objectWithRoom(5);
  if (!rdt.closID.empty())
    addMember(value, "closID", rdt.closID);
  if (!rdt.l3CacheSchema.empty())
    addMember(value, "l3CacheSchema", rdt.l3CacheSchema);
  if (!rdt.memBwSchema.empty())
    addMember(value, "memBwSchema", rdt.memBwSchema);
  if (!rdt.schemata.empty())
    addMember(value, "schemata", rdt.schemata);
  if (rdt.enableMonitoring)
    addMember(value, "enableMonitoring", true);
  setMember(reach(spec, linuxObject), "intelRdt", std::move(value));
}

void applyNetDevices(ordered_json& spec, const std::vector<NetDevice>& devices) {
  if (devices.empty())
    return;
  // OCI keys the network devices by the interface name on the host.
  ordered_json& map = reach(spec, linuxNetDevices);
  for (const NetDevice& device : devices) {
    ordered_json entry(JsonType::object);
    if (!device.name.empty())
      addMember(entry, "name", device.name);
    setMember(map, device.hostInterfaceName, std::move(entry));
  }
}

}  // namespace

Result<> ContainerEdits::Apply(ordered_json& ociSpec) const {
  if (!ociSpec.is_object()) {
    return Fail(Errorf("invalid OCI spec: a JSON object is needed, not a {}", ociSpec.type_name()));
  }
  const auto nodes = prepare(*this, ociSpec);
  if (!nodes)
    return Fail(nodes.error());
  if (!env.empty())
    applyEnv(ociSpec, env);
  applyDeviceNodes(ociSpec, *nodes);
  applyMounts(ociSpec, mounts);
  applyHooks(ociSpec, hooks);
  applyAdditionalGids(ociSpec, additionalGids);
  if (intelRdt)
    applyIntelRdt(ociSpec, *intelRdt);
  applyNetDevices(ociSpec, netDevices);
  return {};
}

}  // namespace vxu::cdi
