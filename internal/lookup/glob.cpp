#include "internal/lookup/glob.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

#include "internal/lookup/path.h"

namespace vxu::lookup {
namespace {

bool hasMeta(std::string_view pattern) {
  return pattern.find_first_of("*?[\\") != pattern.npos;
}

// One character of a class, possibly escaped; `i` is left on the character after it.
bool skipClassChar(std::string_view pattern, size_t& i) {
  if (i >= pattern.size() || pattern[i] == '-' || pattern[i] == ']')
    return false;
  if (pattern[i] == '\\' && ++i >= pattern.size())
    return false;
  ++i;
  return true;
}

// `i` starts after "[" and is left after the closing "]".
bool skipClass(std::string_view pattern, size_t& i) {
  if (i < pattern.size() && (pattern[i] == '^' || pattern[i] == '!'))
    ++i;
  for (int ranges = 0;; ++ranges) {
    if (i < pattern.size() && pattern[i] == ']' && ranges > 0) {
      ++i;
      return true;
    }
    if (!skipClassChar(pattern, i))
      return false;
    if (i < pattern.size() && pattern[i] == '-' && !skipClassChar(pattern, ++i))
      return false;
  }
}

bool wellFormed(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i++];
    if (c == '\\' && i++ >= pattern.size())
      return false;
    if (c == '[' && !skipClass(pattern, i))
      return false;
  }
  return true;
}

// The names in `dir` that match `element`, in lexical order. Only the matches are kept and sorted
// (the same order as sorting every name first), and no stat precedes the listing: opendir fails
// alike for a missing path, a file and an unreadable directory, and each gives no matches.
std::vector<std::string> matchingNames(const std::string& dir, const std::string& element) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr)
    return names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && ::fnmatch(element.c_str(), entry->d_name, 0) == 0)
      names.emplace_back(name);
  }
  ::closedir(stream);
  std::ranges::sort(names);
  return names;
}

// JoinPath({dir, name}) for a clean `dir` and a directory entry's `name` (no separator, not "."
// or ".."): the joined text is clean already, so it is only put together.
std::string entryPath(const std::string& dir, const std::string& name) {
  if (dir == ".")
    return name;
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  if (dir != "/")
    path += '/';
  path += name;
  return path;
}

void matchInDir(const std::string& dir, const std::string& element,
                std::vector<std::string>& matches) {
  const auto names = matchingNames(dir, element);
  if (names.empty())
    return;
  // Cleaned once for all its entries rather than once per match.
  const std::string cleanDir = CleanPath(dir);
  for (const auto& name : names)
    matches.push_back(entryPath(cleanDir, name));
}

// The directory part of a pattern as a pattern of its own, without its trailing separator.
std::string globDirectory(std::string_view dir) {
  if (dir.empty())
    return ".";
  if (dir == "/")
    return "/";
  dir.remove_suffix(1);
  return std::string(dir);
}

Result<std::vector<std::string>> expand(const std::string& pattern) {
  std::vector<std::string> matches;
  if (!hasMeta(pattern)) {
    struct stat info {};
    if (::lstat(pattern.c_str(), &info) == 0)
      matches.push_back(pattern);
    return matches;
  }
  const size_t slash = pattern.rfind('/');
  const std::string element = slash == pattern.npos ? pattern : pattern.substr(slash + 1);
  const std::string dir =
      globDirectory(slash == pattern.npos ? "" : std::string_view(pattern).substr(0, slash + 1));
  if (dir == pattern)
    return Fail(ErrBadPattern());
  if (!hasMeta(dir)) {
    matchInDir(dir, element, matches);
    return matches;
  }
  auto dirs = expand(dir);
  if (!dirs)
    return dirs;
  for (const auto& each : *dirs)
    matchInDir(each, element, matches);
  return matches;
}

}  // namespace

const Error& ErrBadPattern() {
  static const Error err("syntax error in pattern");
  return err;
}

Result<std::vector<std::string>> Glob(const std::string& pattern) {
  if (!wellFormed(pattern))
    return Fail(ErrBadPattern());
  return expand(pattern);
}

}  // namespace vxu::lookup
