/*
 * Reduces a specification to a form without repeats and with a predictable order. Every entity is
 * turned into a text identity, and both removing duplicates and subtracting the common edits work
 * by comparing those texts in sets. The transforms change the specification in place and treat a
 * null one as nothing to do. In the normalizer they run as a chain, with sorting last.
 */
#include "pkg/q7100cdi/transform/simplify.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "internal/base/path.h"

namespace vxu::q7100cdi::transform {
namespace {

using json = nlohmann::ordered_json;

// An env entry is its own identity.
std::string envId(const std::string& entry) {
  return entry;
}

void putText(json& out, const char* key, const std::string& value) {
  if (!value.empty())
    out[key] = value;
}
void putList(json& out, const char* key, const std::vector<std::string>& values) {
  if (!values.empty())
    out[key] = values;
}

// Inserting an identity that is already in `seen` reports false, which marks the entry for
// removal. Entries are visited front to back, so the first one stays and the order holds: "A=1",
// "A=2", "A=1" becomes "A=1", "A=2".
template <typename T, typename Id>
void keepFirst(std::vector<T>& entries, Id id) {
  std::set<std::string> seen;
  std::erase_if(entries, [&](const T& entry) { return !seen.insert(id(entry)).second; });
}

template <typename T, typename Id>
void dropIds(std::vector<T>& entries, const std::set<std::string>& ids, Id id) {
  std::erase_if(entries, [&](const T& entry) { return ids.contains(id(entry)); });
}

void dedupeEdits(cdi::ContainerEdits& edits) {
  keepFirst(edits.deviceNodes, [](const auto& node) { return EntityId(node); });
  keepFirst(edits.env, envId);
  keepFirst(edits.hooks, [](const auto& hook) { return EntityId(hook); });
  keepFirst(edits.mounts, [](const auto& mount) { return EntityId(mount); });
}

// Group IDs do not count here: edits that hold only group IDs are treated as having nothing.
bool hasEntities(const cdi::ContainerEdits& edits) {
  return !edits.env.empty() || !edits.deviceNodes.empty() || !edits.hooks.empty() ||
         !edits.mounts.empty();
}

// The path is cleaned before counting, so doubled or trailing slashes add no depth:
// "/opt//tarvex/" counts 2, like "/opt/tarvex".
size_t depth(const std::string& path) {
  return static_cast<size_t>(std::ranges::count(CleanPath(path), '/'));
}

// Shallower paths come first, which puts a parent directory ahead of what lies inside it:
// "/dev/kfd" (2) precedes "/dev/dri/card0" (3). Equal depths are settled by the path text as
// written, not the cleaned one.
template <typename T>
void sortByPath(std::vector<T>& entries, std::string T::*path) {
  std::ranges::sort(entries, [path](const T& a, const T& b) {
    const size_t depthA = depth(a.*path), depthB = depth(b.*path);
    if (depthA != depthB)
      return depthA < depthB;
    return a.*path < b.*path;
  });
}

// Env entries and hooks keep the order they were given in.
void sortEdits(cdi::ContainerEdits& edits) {
  sortByPath(edits.deviceNodes, &cdi::DeviceNode::path);
  sortByPath(edits.mounts, &cdi::Mount::containerPath);
}

// The identities of every env entry, device node, hook and mount of `edits`.
std::set<std::string> getEntityIds(const cdi::ContainerEdits& edits) {
  // One set can serve all kinds: the JSON of a node starts with "path", of a hook with "hookName"
  // and of a mount with "hostPath", so these never match each other.
  std::set<std::string> ids;
  for (const auto& entry : edits.env)
    ids.insert(envId(entry));
  for (const auto& node : edits.deviceNodes)
    ids.insert(EntityId(node));
  for (const auto& hook : edits.hooks)
    ids.insert(EntityId(hook));
  for (const auto& mount : edits.mounts)
    ids.insert(EntityId(mount));
  return ids;
}

// Drops the entities with the given identities.
void removeEntities(cdi::ContainerEdits& edits, const std::set<std::string>& ids) {
  dropIds(edits.deviceNodes, ids, [](const auto& node) { return EntityId(node); });
  dropIds(edits.env, ids, envId);
  dropIds(edits.hooks, ids, [](const auto& hook) { return EntityId(hook); });
  dropIds(edits.mounts, ids, [](const auto& mount) { return EntityId(mount); });
}

}  // namespace

std::string EntityId(const cdi::DeviceNode& node) {
  json id;
  id["path"] = node.path;
  putText(id, "hostPath", node.hostPath);
  putText(id, "type", node.type);
  // Major and minor are plain numbers, so 0 means the same as unset. File mode, uid and gid are
  // optional, so a present 0 counts: uid 0 differs from no uid.
  if (node.major != 0)
    id["major"] = node.major;
  if (node.minor != 0)
    id["minor"] = node.minor;
  if (node.fileMode)
    id["fileMode"] = *node.fileMode;
  putText(id, "permissions", node.permissions);
  if (node.uid)
    id["uid"] = *node.uid;
  if (node.gid)
    id["gid"] = *node.gid;
  // The replace handler substitutes bytes that are not valid UTF-8; the default handler would
  // throw on them.
  return id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string EntityId(const cdi::Hook& hook) {
  json id;
  id["hookName"] = hook.hookName;
  id["path"] = hook.path;
  // The order of arguments is part of the identity, so the same arguments in another order make a
  // different hook.
  putList(id, "args", hook.args);
  putList(id, "env", hook.env);
  if (hook.timeout)
    id["timeout"] = *hook.timeout;
  return id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string EntityId(const cdi::Mount& mount) {
  json id;
  id["hostPath"] = mount.hostPath;
  id["containerPath"] = mount.containerPath;
  putList(id, "options", mount.options);
  putText(id, "type", mount.type);
  return id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<> Deduplicator::Transform(cdi::Spec* spec) const {
  if (spec == nullptr)
    return {};
  dedupeEdits(spec->containerEdits);
  for (auto& device : spec->devices)
    dedupeEdits(device.containerEdits);
  return {};
}

Result<> Simplifier::Transform(cdi::Spec* spec) const {
  if (spec == nullptr)
    return {};
  // Deduplicating here lets this transform be used alone; in the normalizer's chain it finds
  // nothing more to remove.
  if (auto deduped = Deduplicator{}.Transform(spec); !deduped)
    return deduped;
  const std::set<std::string> common = getEntityIds(spec->containerEdits);
  for (auto& device : spec->devices) {
    // The removal is tried on a copy, so it can be discarded. With "/dev/kfd" common, a device
    // with that node and "/dev/dri/card0" keeps only the card, while a device with "/dev/kfd"
    // alone stays unchanged.
    cdi::ContainerEdits reduced = device.containerEdits;
    removeEntities(reduced, common);
    // A device must keep something to inject, even when the common edits already provide it.
    if (hasEntities(reduced))
      device.containerEdits = std::move(reduced);
  }
  return {};
}

Result<> Sorter::Transform(cdi::Spec* spec) const {
  if (spec == nullptr)
    return {};
  sortEdits(spec->containerEdits);
  for (auto& device : spec->devices)
    sortEdits(device.containerEdits);
  // Names compare as text, so "10" comes before "2".
  std::ranges::sort(spec->devices, {}, &cdi::Device::name);
  return {};
}

TransformerPtr NewNormalizer() {
  return std::make_shared<const TransformerChain>(
      std::vector<TransformerPtr>{std::make_shared<Deduplicator>(), std::make_shared<Simplifier>(),
                                  std::make_shared<Sorter>()});
}

}  // namespace vxu::q7100cdi::transform
