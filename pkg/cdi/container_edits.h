// Container edits: the changes a CDI specification asks for in a container (environment, device
// nodes, mounts, hooks, supplementary groups, Intel RDT, network devices), and their application
// to an OCI runtime specification held as the bundle's config.json.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace vxu::cdi {

// A device node to create in the container. Type, numbers, mode and owner left empty are taken
// from the node on the host when the edits are applied.
struct DeviceNode {
  std::string path;
  std::string hostPath;  // the node on the host; `path` when empty
  std::string type;      // "b", "c", "u" or "p"
  int64_t major = 0;
  int64_t minor = 0;
  std::optional<uint32_t> fileMode;
  std::string permissions;  // letters of "rwm"; "rwm" when empty
  std::optional<uint32_t> uid;
  std::optional<uint32_t> gid;
  bool operator==(const DeviceNode&) const = default;
};

struct Mount {
  std::string hostPath;
  std::string containerPath;
  std::vector<std::string> options;
  std::string type;
  bool operator==(const Mount&) const = default;
};

struct Hook {
  std::string hookName;  // the OCI hook point: prestart, createRuntime, ...
  std::string path;
  std::vector<std::string> args;  // argument 0 included
  std::vector<std::string> env;
  std::optional<int> timeout;  // seconds
  bool operator==(const Hook&) const = default;
};

struct IntelRdt {
  std::string closID;
  std::string l3CacheSchema;
  std::string memBwSchema;
  std::vector<std::string> schemata;
  bool enableMonitoring = false;
  bool operator==(const IntelRdt&) const = default;
};

struct NetDevice {
  std::string hostInterfaceName;
  std::string name;
  bool operator==(const NetDevice&) const = default;
};

// The OCI hook points a hook may name, in their order of execution.
const std::vector<std::string>& HookNames();
// Whether `name` is one of HookNames().
bool IsHookName(std::string_view name);

struct ContainerEdits {
  std::vector<std::string> env;  // NAME=VALUE
  std::vector<DeviceNode> deviceNodes;
  std::vector<Hook> hooks;
  std::vector<Mount> mounts;
  std::optional<IntelRdt> intelRdt;
  std::vector<uint32_t> additionalGids;  // 0 is ignored when applied
  std::vector<NetDevice> netDevices;

  bool operator==(const ContainerEdits&) const = default;

  // Appends every list of `other` to the lists of these edits; its Intel RDT, when present,
  // replaces ours.
  void Append(const ContainerEdits& other);
  // True when nothing would change a container: no entry in any list and no Intel RDT.
  bool IsEmpty() const;
  // Checks the entries: env entries hold "=", device nodes a path, a known type and permissions
  // of "rwm", mounts both paths, hooks a path and a known hook point.
  Result<> Validate() const;
  // Applies the edits to an OCI specification (`process`, `linux`, `mounts` and `hooks` are
  // created when missing). On failure the specification is left as it was.
  Result<> Apply(nlohmann::ordered_json& ociSpec) const;
};

}  // namespace vxu::cdi
