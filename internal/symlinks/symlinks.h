// Following a symbolic link by exactly one step.
#pragma once

#include <string>

#include "internal/base/error.h"

namespace vxu::symlinks {

// The target of `path` exactly as stored in the link (not made absolute) when `path` is a
// symbolic link; `path` itself otherwise.
Result<std::string> Resolve(const std::string& path);

}  // namespace vxu::symlinks
