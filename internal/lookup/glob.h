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

// A path Glob matched, with the type of file the listing or the lstat that found it gave (a
// DT_* value of <dirent.h>, the link itself for a link): DT_UNKNOWN when the file system does not
// tell it in listings.
struct GlobMatch {
  std::string path;
  unsigned char type = 0;
};

// Glob's matches with their types, for a caller that would otherwise lstat each to learn it.
Result<std::vector<GlobMatch>> GlobWithTypes(const std::string& pattern);

}  // namespace vxu::lookup
