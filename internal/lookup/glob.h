// Shell-style file-name patterns expanded against the file system, one directory per path element,
// so that matches come in lexical order element by element.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace vxu::lookup {

// The error of a malformed pattern (an unclosed class, a dangling escape).
const Error& ErrBadPattern();

// The paths matching `pattern` ("*", "?", "[...]" with "^" or "!" negation, "\" escapes).
// Unreadable directories give no matches; a pattern without special characters matches when the
// path exists, even as a dangling link.
Result<std::vector<std::string>> Glob(const std::string& pattern);

}  // namespace vxu::lookup
