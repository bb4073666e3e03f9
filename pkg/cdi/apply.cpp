// ContainerEdits::Apply: the edits written into an OCI specification with the OCI field names.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "internal/base/gofmt.h"
#include "internal/base/system_error.h"
#include "pkg/cdi/container_edits.h"

namespace vxu::cdi {
namespace {

using nlohmann::ordered_json;

// A member of the OCI specification that exists with the wrong JSON type. Thrown only inside
// this file and turned into an error by Apply.
struct MalformedSpec : std::runtime_error {
  using std::runtime_error::runtime_error;
};

ordered_json& member(ordered_json& parent, const std::string& key, ordered_json::value_t type) {
  ordered_json& child = parent[key];
  if (child.is_null())
    child = ordered_json(type);
  if (child.type() != type) {
    throw MalformedSpec(fmt::format("OCI spec member {} is a {}", Quote(key), child.type_name()));
  }
  return child;
}

ordered_json& object(ordered_json& parent, const std::string& key) {
  return member(parent, key, ordered_json::value_t::object);
}

ordered_json& array(ordered_json& parent, const std::string& key) {
  return member(parent, key, ordered_json::value_t::array);
}

std::string cleanPath(const std::string& path) {
  std::string clean = std::filesystem::path(path).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/')
    clean.pop_back();
  return clean.empty() ? "." : clean;
}

size_t pathDepth(const std::string& path) {
  size_t depth = 0;
  for (const auto& element : std::filesystem::path(cleanPath(path)).relative_path()) {
    if (!element.empty())
      ++depth;
  }
  return depth;
}

std::string textOf(const ordered_json& value, const char* key) {
  const auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get<std::string>() : "";
}

// Replaces the first element for which `same` holds, or appends.
template <typename Same>
void replaceOrAppend(ordered_json& list, ordered_json entry, Same same) {
  const auto found = std::find_if(list.begin(), list.end(), same);
  if (found != list.end()) {
    *found = std::move(entry);
  } else {
    list.push_back(std::move(entry));
  }
}

std::string envName(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('=')));
}

void applyEnv(ordered_json& spec, const std::vector<std::string>& env) {
  ordered_json& list = array(object(spec, "process"), "env");
  for (const std::string& entry : env) {
    const std::string name = envName(entry);
    auto sameName = [&](const ordered_json& e) {
      return e.is_string() && envName(e.get<std::string>()) == name;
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

ordered_json ociDevice(const DeviceNode& node) {
  ordered_json device{{"path", node.path}, {"type", node.type}};
  if (node.type != "p") {
    device["major"] = node.major;
    device["minor"] = node.minor;
  }
  if (node.fileMode)
    device["fileMode"] = *node.fileMode;
  if (node.uid)
    device["uid"] = *node.uid;
  if (node.gid)
    device["gid"] = *node.gid;
  return device;
}

// The device cgroup knows block and character devices only; an unbuffered character device is
// a character device to it, and a FIFO is not subject to it.
void allowDevice(ordered_json& spec, const DeviceNode& node) {
  if (node.type == "p")
    return;
  ordered_json rule{{"allow", true},
                    {"type", node.type == "u" ? "c" : node.type},
                    {"major", node.major},
                    {"minor", node.minor},
                    {"access", node.permissions.empty() ? "rwm" : node.permissions}};
  ordered_json& rules = array(object(object(spec, "linux"), "resources"), "devices");
  if (std::find(rules.begin(), rules.end(), rule) == rules.end())
    rules.push_back(std::move(rule));
}

Result<> applyDeviceNodes(ordered_json& spec, const std::vector<DeviceNode>& nodes) {
  for (const DeviceNode& given : nodes) {
    auto node = completeFromHost(given);
    if (!node)
      return Fail(node.error());
    replaceOrAppend(array(object(spec, "linux"), "devices"), ociDevice(*node),
                    [&](const ordered_json& d) { return textOf(d, "path") == node->path; });
    allowDevice(spec, *node);
  }
  return {};
}

ordered_json ociMount(const Mount& mount) {
  ordered_json m{{"destination", mount.containerPath}};
  if (!mount.type.empty())
    m["type"] = mount.type;
  m["source"] = mount.hostPath;
  if (!mount.options.empty())
    m["options"] = mount.options;
  return m;
}

void applyMounts(ordered_json& spec, const std::vector<Mount>& mounts) {
  if (mounts.empty())
    return;
  ordered_json& list = array(spec, "mounts");
  for (const Mount& mount : mounts) {
    const std::string destination = cleanPath(mount.containerPath);
    replaceOrAppend(list, ociMount(mount), [&](const ordered_json& m) {
      return cleanPath(textOf(m, "destination")) == destination;
    });
  }
  // Parents before children, so that a mount is never hidden by one of its parent directory. Each
  // depth is worked out once; a comparison of two mounts would clean both paths again.
  std::vector<std::pair<size_t, ordered_json>> byDepth;
  byDepth.reserve(list.size());
  for (ordered_json& m : list)
    byDepth.emplace_back(pathDepth(textOf(m, "destination")), std::move(m));
  std::ranges::stable_sort(byDepth, {}, &std::pair<size_t, ordered_json>::first);
  ordered_json sorted = ordered_json::array();
  sorted.get_ref<ordered_json::array_t&>().reserve(byDepth.size());
  for (auto& entry : byDepth)
    sorted.push_back(std::move(entry.second));
  list = std::move(sorted);
}

ordered_json ociHook(const Hook& hook) {
  ordered_json h{{"path", hook.path}};
  if (!hook.args.empty())
    h["args"] = hook.args;
  if (!hook.env.empty())
    h["env"] = hook.env;
  if (hook.timeout)
    h["timeout"] = *hook.timeout;
  return h;
}

Result<> applyHooks(ordered_json& spec, const std::vector<Hook>& hooks) {
  const auto& names = HookNames();
  for (const Hook& hook : hooks) {
    if (std::find(names.begin(), names.end(), hook.hookName) == names.end()) {
      // Kept as written: the standard gives this text.
      return Fail(Errorf("unknown hook name {}", Quote(hook.hookName)));
    }
    array(object(spec, "hooks"), hook.hookName).push_back(ociHook(hook));
  }
  return {};
}

void applyAdditionalGids(ordered_json& spec, const std::vector<uint32_t>& gids) {
  if (std::all_of(gids.begin(), gids.end(), [](uint32_t gid) { return gid == 0; }))
    return;
  ordered_json& user = object(object(spec, "process"), "user");
  // uid and gid are required members of an OCI user.
  if (!user.contains("uid"))
    user["uid"] = 0;
  if (!user.contains("gid"))
    user["gid"] = 0;
  ordered_json& list = array(user, "additionalGids");
  for (const uint32_t gid : gids) {
    if (gid != 0 && std::find(list.begin(), list.end(), gid) == list.end())
      list.push_back(gid);
  }
}

void applyIntelRdt(ordered_json& spec, const IntelRdt& rdt) {
  ordered_json value = ordered_json::object();
  if (!rdt.closID.empty())
    value["closID"] = rdt.closID;
  if (!rdt.l3CacheSchema.empty())
    value["l3CacheSchema"] = rdt.l3CacheSchema;
  if (!rdt.memBwSchema.empty())
    value["memBwSchema"] = rdt.memBwSchema;
  if (!rdt.schemata.empty())
    value["schemata"] = rdt.schemata;
  if (rdt.enableMonitoring)
    value["enableMonitoring"] = true;
  object(spec, "linux")["intelRdt"] = std::move(value);
}

void applyNetDevices(ordered_json& spec, const std::vector<NetDevice>& devices) {
  if (devices.empty())
    return;
  // OCI keys the network devices by the interface name on the host.
  ordered_json& map = object(object(spec, "linux"), "netDevices");
  for (const NetDevice& device : devices) {
    ordered_json entry = ordered_json::object();
    if (!device.name.empty())
      entry["name"] = device.name;
    map[device.hostInterfaceName] = std::move(entry);
  }
}

Result<> applyAll(const ContainerEdits& edits, ordered_json& spec) {
  if (!edits.env.empty())
    applyEnv(spec, edits.env);
  if (auto applied = applyDeviceNodes(spec, edits.deviceNodes); !applied)
    return applied;
  applyMounts(spec, edits.mounts);
  if (auto applied = applyHooks(spec, edits.hooks); !applied)
    return applied;
  applyAdditionalGids(spec, edits.additionalGids);
  if (edits.intelRdt)
    applyIntelRdt(spec, *edits.intelRdt);
  applyNetDevices(spec, edits.netDevices);
  return {};
}

}  // namespace

Result<> ContainerEdits::Apply(ordered_json& ociSpec) const {
  if (!ociSpec.is_object()) {
    return Fail(Errorf("invalid OCI spec: a JSON object is needed, not a {}", ociSpec.type_name()));
  }
  ordered_json changed = ociSpec;
  try {
    if (auto applied = applyAll(*this, changed); !applied)
      return applied;
  } catch (const MalformedSpec& err) {
    return Fail(Errorf("invalid OCI spec: {}", err.what()));
  }
  ociSpec = std::move(changed);
  return {};
}

}  // namespace vxu::cdi
