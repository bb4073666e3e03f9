// The root path of a bundle's specification ("root.path"): the first thing every hook needs, and
// all that most of them need of the specification. Reading it from the text in one pass costs a
// small part of building the specification's tree, so the hooks try that first and build the tree
// only where the pass is not sure of its answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "internal/oci/spec.h"

namespace vxu::oci {

// Containers nested deeper than this are left to the tree, whose bound is far larger; no real
// specification comes near it.
inline constexpr size_t RootPathScanMaxDepth = 64;

// "root.path" of the specification in `text`, exactly as RootPathOf(ParseSpecification(text))
// gives it, read without building the tree. Nothing when the scan is not sure of that: the text
// is not a valid JSON object (the parser gives the error), it nests deeper than
// RootPathScanMaxDepth, a root path holds an escape (even one that a later path replaces), or a key
// that could name the root or its path holds one. The view is into `text`.
std::optional<std::string_view> ScanRootPath(std::string_view text);

// "root.path" of a parsed specification; "" when it has no root, a root that is not an object, no
// path, or a path that is not a string. The view is into `spec`.
std::string_view RootPathOf(const Specification& spec);

}  // namespace vxu::oci
