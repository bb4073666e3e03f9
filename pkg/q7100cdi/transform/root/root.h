// Moving the paths of a specification from one root to another: the host side (nodes' host paths,
// mount sources, hook programs and their path arguments) or the container side.
#pragma once

#include <string>

#include "pkg/q7100cdi/transform/transformer.h"

namespace vxu::q7100cdi::transform::root {

struct Options {
  // A path that starts with this text (a plain prefix, not a path element) is moved.
  std::string root;
  std::string targetRoot;
  std::string relativeTo;  // "container", or anything else for the host
};

// The no-op transform when the roots are equal.
TransformerPtr New(const Options& options);

}  // namespace vxu::q7100cdi::transform::root
