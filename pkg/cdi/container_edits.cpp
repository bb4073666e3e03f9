/*
 * Checks and merges the changes to be made to a container. Validation runs one small checker per
 * entry over the env, device node, mount and hook lists, and hands back the first failure as an
 * error quoting the entry. Paths are judged as text only; the host is not consulted. Merging
 * neither validates nor drops duplicates.
 */
#include "pkg/cdi/container_edits.h"

#include <algorithm>

#include "internal/base/gofmt.h"

namespace vxu::cdi {
namespace {

template <typename T>
void appendAll(std::vector<T>& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

Result<> validateEnv(const std::string& entry) {
  // An empty value such as "A=" passes; only an entry without any "=" is refused.
  if (entry.find('=') == std::string::npos) {
    return Fail(Errorf("invalid environment variable {}: missing \"=\"", Quote(entry)));
  }
  return {};
}

Result<> validateDeviceNode(const DeviceNode& node) {
  auto invalid = [&](const std::string& why) {
    return Fail(Errorf("invalid device node {}: {}", Quote(node.path), why));
  };
  if (node.path.empty())
    return invalid("empty path");
  static constexpr std::string_view types[] = {"b", "c", "u", "p"};
  if (!node.type.empty() &&
      std::find(std::begin(types), std::end(types), node.type) == std::end(types)) {
    return invalid(fmt::format("unknown device type {}", Quote(node.type)));
  }
  // An empty string passes, since nothing in it falls outside the set. Order and repeats are not
  // checked: "mr" passes, "rx" fails on the x.
  if (node.permissions.find_first_not_of("rwm") != std::string::npos) {
    return invalid(fmt::format("invalid permissions {}", Quote(node.permissions)));
  }
  return {};
}

Result<> validateMount(const Mount& mount) {
  if (mount.hostPath.empty() || mount.containerPath.empty()) {
    return Fail(Errorf("invalid mount {} -> {}: both paths are required", Quote(mount.hostPath),
                       Quote(mount.containerPath)));
  }
  return {};
}

Result<> validateHook(const Hook& hook) {
  auto invalid = [&](const std::string& why) {
    return Fail(Errorf("invalid hook {}: {}", Quote(hook.path), why));
  };
  if (hook.path.empty())
    return invalid("empty path");
  if (!IsHookName(hook.hookName)) {
    return invalid(fmt::format("unknown hook name {}", Quote(hook.hookName)));
  }
  return {};
}

// Stops at the first bad entry; an empty list is valid.
template <typename T>
Result<> validateAll(const std::vector<T>& items, Result<> (*validate)(const T&)) {
  for (const T& item : items) {
    if (auto valid = validate(item); !valid)
      return valid;
  }
  return {};
}

}  // namespace

const std::vector<std::string>& HookNames() {
  static const std::vector<std::string> names{"prestart",       "createRuntime", "createContainer",
                                              "startContainer", "poststart",     "poststop"};
  return names;
}

bool IsHookName(std::string_view name) {
  const auto& names = HookNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

void ContainerEdits::Append(const ContainerEdits& other) {
  appendAll(env, other.env);
  appendAll(deviceNodes, other.deviceNodes);
  appendAll(hooks, other.hooks);
  appendAll(mounts, other.mounts);
  // Replaced as a whole, not merged field by field. The test keeps edits without Intel RDT from
  // clearing a value set earlier.
  if (other.intelRdt)
    intelRdt = other.intelRdt;
  appendAll(additionalGids, other.additionalGids);
  appendAll(netDevices, other.netDevices);
}

// A new field must be added here and in Append. If it were missed here, validateDevice would
// refuse a device whose only edit is that field.
bool ContainerEdits::IsEmpty() const {
  return env.empty() && deviceNodes.empty() && hooks.empty() && mounts.empty() &&
         !intelRdt.has_value() && additionalGids.empty() && netDevices.empty();
}

Result<> ContainerEdits::Validate() const {
  // All four lists are checked before the loop starts, so their order here decides only which
  // error is reported when several are bad.
  for (const auto& check :
       {validateAll(env, validateEnv), validateAll(deviceNodes, validateDeviceNode),
        validateAll(mounts, validateMount), validateAll(hooks, validateHook)}) {
    if (!check)
      return check;
  }
  return {};
}

}  // namespace vxu::cdi
