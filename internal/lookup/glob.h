// Shell-style file-name patterns expanded against the file system, one directory per path element,
// so that matches come in lexical order element by element.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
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
  // The st_mode of the lstat that found a pattern without special characters; 0 for a match from
  // a listing.
  mode_t mode = 0;
};

// The directory listings of globs, each directory read once for the life of the cache: a holder
// that globs several patterns in one directory (the "card*" and "renderD*" nodes of /dev/dri)
// sees them all as of the first listing. Safe to share between threads.
class ListingCache {
 public:
  // The entries of `dir` as the kernel's getdents64 records (struct dirent64, "." and ".."
  // included), listed on first use; none when it cannot be listed. Kept as read, one buffer a
  // directory, rather than as a string and a vector slot an entry.
  std::string_view Records(const std::string& dir);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> listings_;
};

// The names in `dir` in byte order, without "." and ".."; none when it cannot be listed. For a
// caller that wants every entry: matching "*" against each name costs more than the listing.
std::vector<std::string> DirectoryNames(const std::string& dir);

// Glob's matches with their types, for a caller that would otherwise lstat each to learn it; the
// directories are listed through `listings` when given.
Result<std::vector<GlobMatch>> GlobWithTypes(const std::string& pattern,
                                             ListingCache* listings = nullptr);

}  // namespace vxu::lookup
