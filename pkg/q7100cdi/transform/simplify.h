// Normalising a specification: duplicates removed (`Deduplicator`), what the common edits already
// give removed from every device (`Simplifier`), entries and devices sorted (`Sorter`).
#pragma once

#include <string>

#include "pkg/cdi/container_edits.h"
#include "pkg/q7100cdi/transform/transformer.h"

namespace vxu::q7100cdi::transform {

// The identity of an entity: two entities are the same when their identities are equal. Env
// entries are their text; device nodes, hooks and mounts the compact JSON of their fields in a
// fixed order, empty fields left out.
std::string EntityId(const cdi::DeviceNode& node);
std::string EntityId(const cdi::Hook& hook);
std::string EntityId(const cdi::Mount& mount);

// Drops repeated env entries, device nodes, hooks and mounts, first occurrence kept, in the
// common edits and in every device.
class Deduplicator : public Transformer {
 public:
  Result<> Transform(cdi::Spec* spec) const override;
};

// After dedupe, removes from every device what the common edits hold, unless that would leave the
// device without env entries, device nodes, hooks and mounts.
class Simplifier : public Transformer {
 public:
  Result<> Transform(cdi::Spec* spec) const override;
};

// Device nodes and mounts ordered by the depth of their container path, then by the path; devices
// by name.
class Sorter : public Transformer {
 public:
  Result<> Transform(cdi::Spec* spec) const override;
};

// Deduplicator, Simplifier and Sorter in that order: what every built specification goes through.
TransformerPtr NewNormalizer();

}  // namespace vxu::q7100cdi::transform
