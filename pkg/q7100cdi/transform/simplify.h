// Normalising a specification: duplicates removed (`dedupe`), what the common edits already give
// removed from every device (`simplify`, `remove`), entries and devices sorted (`sorter`).
#pragma once

#include <set>
#include <string>

#include "pkg/cdi/container_edits.h"
#include "pkg/q7100cdi/transform/transformer.h"

namespace vxu::q7100cdi::transform {

// The identity of an entity: two entities are the same when their identities are equal. Env
// entries are their text; device nodes, hooks and mounts the compact JSON of their fields in a
// fixed order, empty fields left out.
std::string entityId(const cdi::DeviceNode& node);
std::string entityId(const cdi::Hook& hook);
std::string entityId(const cdi::Mount& mount);
std::string envId(const std::string& entry);

// The identities of every env entry, device node, hook and mount of `edits`.
std::set<std::string> getEntityIds(const cdi::ContainerEdits& edits);

// Drops repeated env entries, device nodes, hooks and mounts, first occurrence kept, in the
// common edits and in every device.
class dedupe : public Transformer {
 public:
  Result<> Transform(cdi::Spec* spec) const override;
};

// Removes the entities with the given identities from every device and then from the common edits.
class remove : public Transformer {
 public:
  explicit remove(std::set<std::string> ids) : ids_(std::move(ids)) {}
  Result<> Transform(cdi::Spec* spec) const override;
  void From(cdi::ContainerEdits& edits) const;

 private:
  std::set<std::string> ids_;
};

// After dedupe, removes from every device what the common edits hold, unless that would leave the
// device without env entries, device nodes, hooks and mounts.
class simplify : public Transformer {
 public:
  Result<> Transform(cdi::Spec* spec) const override;
};

// Device nodes and mounts ordered by the depth of their container path, then by the path; devices
// by name.
class sorter : public Transformer {
 public:
  Result<> Transform(cdi::Spec* spec) const override;
};

}  // namespace vxu::q7100cdi::transform
