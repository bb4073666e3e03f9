// Reading a request from an OCI specification held as JSON.
#include "internal/config/image/image.h"

namespace vxu::config::image {
namespace {

// A missing member and one that is not a string both read as empty text, so a mount with a numeric
// source is no error.
std::string textMember(const oci::Specification& object, std::string_view name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Follows one object member per name and returns a pointer into `spec`, which must outlive its
// use. Null covers a missing member, a JSON null on the way and an end that is not an array.
const oci::Specification* arrayAt(const oci::Specification& spec,
                                  std::initializer_list<std::string_view> path) {
  const oci::Specification* node = &spec;
  for (const auto name : path) {
    if (!node->is_object())
      return nullptr;
    const auto it = node->find(name);
    if (it == node->end())
      return nullptr;
    node = &*it;
  }
  return node->is_array() ? node : nullptr;
}

// A missing array is an empty environment, but an entry that is not a string is an error showing
// its JSON text: ["A=1", 7] fails with 7.
Result<std::vector<std::string>> processEnv(const oci::Specification& spec) {
  std::vector<std::string> env;
  const oci::Specification* entries = arrayAt(spec, {"process", "env"});
  if (entries == nullptr)
    return env;
  for (const auto& entry : *entries) {
    if (!entry.is_string())
      return Fail(Errorf("invalid environment variables: {}", entry.dump()));
    env.push_back(entry.get<std::string>());
  }
  return env;
}

std::vector<Mount> specMounts(const oci::Specification& spec) {
  std::vector<Mount> mounts;
  const oci::Specification* entries = arrayAt(spec, {"mounts"});
  if (entries == nullptr)
    return mounts;
  for (const auto& entry : *entries) {
    if (!entry.is_object())
      continue;
    mounts.push_back(Mount{textMember(entry, "destination"), textMember(entry, "source")});
  }
  return mounts;
}

}  // namespace

Result<ContainerRequest> NewZMRImageFromSpec(const oci::Specification& spec) {
  auto env = processEnv(spec);
  if (!env)
    return Fail(env.error());
  // The index source is left null, so New puts the host's enumeration in its place.
  return New({.env = std::move(*env), .mounts = specMounts(spec)});
}

// The name must match exactly and in the bounding set: "cap_sys_admin" does not count, nor does an
// entry in another set.
bool IsPrivileged(const oci::Specification& spec) {
  const oci::Specification* bounding = arrayAt(spec, {"process", "capabilities", "bounding"});
  if (bounding == nullptr)
    return false;
  for (const auto& capability : *bounding) {
    if (capability.is_string() && capability.get<std::string>() == "CAP_SYS_ADMIN")
      return true;
  }
  return false;
}

}  // namespace vxu::config::image
