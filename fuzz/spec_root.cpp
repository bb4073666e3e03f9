// The scan of a specification's root path against the tree that it stands in for, on every input.
//
// Whenever the scan gives a root path, the specification parses and its tree holds that root
// path. And the scan declines only for the reasons it has: where the specification parses, the
// input holds no backslash at all and the specification nests no deeper than the scan's bound,
// the scan gives its root path.
#include "internal/oci/spec_root.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"
#include "internal/base/json_exact.h"

using vxu::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto scanned = vxu::oci::ScanRootPath(text);
  const auto spec = vxu::oci::ParseSpecification(text);
  if (scanned) {
    Require(spec.has_value(), "a text whose root path the scan gives is a specification");
    Require(vxu::oci::RootPathOf(*spec) == *scanned, "the scan gives the tree's root path");
  } else if (spec && text.find('\\') == std::string_view::npos) {
    // The exact reader's bound counts containers as the scan's does, an empty one too.
    const auto shallow = vxu::ParseJsonExact(
        text, {.maxDepth = vxu::oci::RootPathScanMaxDepth, .allowTrailing = true});
    Require(!shallow, "the scan declines a specification without escapes only beyond its depth");
  }
  return 0;
}
