// Following a symbolic link by exactly one step.
#pragma once

#include <string>

#include "internal/base/error.h"

namespace vxu::symlinks {

// The target of `path` exactly as stored in the link (not made absolute) when `path` is a
// symbolic link; `path` itself otherwise.
Result<std::string> Resolve(const std::string& path);

// The target of the symbolic link `path` as stored in it; an error ("readlink <path>: ...") when
// `path` is missing or not a link. One readlink and no stat: for links that are expected.
Result<std::string> ReadLink(const std::string& path);

}  // namespace vxu::symlinks
