#include "internal/lookup/glob.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>

#include "internal/base/path.h"
#include "internal/base/unique_fd.h"

namespace vxu::lookup {
namespace {

constexpr std::string_view metaCharacters = "*?[\\";

bool hasMeta(std::string_view pattern) {
  return pattern.find_first_of(metaCharacters) != pattern.npos;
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

// The text of a pattern element before its first special character: a name that does not start
// with it cannot match and is passed over without calling fnmatch.
std::string_view literalPrefix(std::string_view element) {
  return element.substr(0, element.find_first_of(metaCharacters));
}

// What JoinPath({dir, name}) puts before a directory entry's name (no separator, not "." or
// ".."): the cleaned directory and a separator, "/" alone for the root, nothing for ".".
std::string entryPrefix(const std::string& dir) {
  std::string prefix = CleanPath(dir);
  if (prefix == ".")
    return "";
  if (prefix != "/")
    prefix += '/';
  return prefix;
}

// Calls `visit` with the name and d_type of each of the getdents64 records.
template <typename Visit>
void visitRecords(std::string_view records, Visit&& visit) {
  for (size_t at = 0; at < records.size();) {
    const auto* entry = reinterpret_cast<const dirent64*>(records.data() + at);
    visit(entry->d_name, entry->d_type);
    at += entry->d_reclen;
  }
}

// Calls `take` with each batch of getdents64 records of `dir` (all its entries, "." and ".."
// included), in the order the kernel lists them; nothing when `dir` cannot be opened as a
// directory. The entries are read with getdents64 into one large buffer instead of through
// opendir: opendir stats the directory first (to size its buffer), a cost paid on every directory
// a glob lists on the container start path.
template <typename Take>
void readRecords(const std::string& dir, Take&& take) {
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid())
    return;
  alignas(dirent64) char buffer[32768];
  while (true) {
    const ssize_t got = ::getdents64(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return;  // the end, or a failed read, which ends the listing as readdir's NULL did
    take(std::string_view(buffer, static_cast<size_t>(got)));
  }
}

// Listings often come in order already (sysfs) or in reverse (tmpfs and devtmpfs list the newest
// entry first, so links made in order come reversed): either is put in order in one pass.
void sortByPath(std::span<GlobMatch> matches) {
  const auto before = [](const GlobMatch& a, const GlobMatch& b) { return a.path < b.path; };
  const auto after = [](const GlobMatch& a, const GlobMatch& b) { return b.path < a.path; };
  if (std::ranges::is_sorted(matches, before))
    return;
  if (std::ranges::is_sorted(matches, after)) {
    std::ranges::reverse(matches);
    return;
  }
  std::ranges::sort(matches, before);
}

// Appends the entries of `dir` matching `element`, joined to the directory, in lexical order of
// their names: they share the directory's text, so sorting the joined paths sorts the names, and
// only the matches are sorted. No stat precedes the listing: opening fails alike for a missing
// path, a file and an unreadable directory, and each gives no matches.
void matchInDir(const std::string& dir, const std::string& element, ListingCache* listings,
                std::vector<GlobMatch>& matches) {
  const std::string_view literal = literalPrefix(element);
  const size_t first = matches.size();
  std::optional<std::string> prefix;  // cleaned once, at the first match
  const auto consider = [&](const char* entryName, unsigned char type) {
    const std::string_view name = entryName;
    if (name == "." || name == ".." || !name.starts_with(literal) ||
        ::fnmatch(element.c_str(), entryName, 0) != 0)
      return;
    if (!prefix)
      prefix = entryPrefix(dir);
    std::string path;
    path.reserve(prefix->size() + name.size());
    path += *prefix;
    path += name;
    matches.push_back({.path = std::move(path), .type = type});
  };
  if (listings == nullptr)
    readRecords(dir, [&](std::string_view records) { visitRecords(records, consider); });
  else
    visitRecords(listings->Records(dir), consider);
  sortByPath(std::span(matches).subspan(first));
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

Result<std::vector<GlobMatch>> expand(const std::string& pattern, ListingCache* listings) {
  std::vector<GlobMatch> matches;
  if (!hasMeta(pattern)) {
    struct stat info {};
    if (::lstat(pattern.c_str(), &info) == 0)
      matches.push_back({.path = pattern,
                         .type = static_cast<unsigned char>(IFTODT(info.st_mode)),
                         .mode = info.st_mode});
    return matches;
  }
  const size_t slash = pattern.rfind('/');
  const std::string element = slash == pattern.npos ? pattern : pattern.substr(slash + 1);
  const std::string dir =
      globDirectory(slash == pattern.npos ? "" : std::string_view(pattern).substr(0, slash + 1));
  if (dir == pattern)
    return Fail(ErrBadPattern());
  if (!hasMeta(dir)) {
    matchInDir(dir, element, listings, matches);
    return matches;
  }
  auto dirs = expand(dir, listings);
  if (!dirs)
    return dirs;
  for (const auto& each : *dirs)
    matchInDir(each.path, element, listings, matches);
  return matches;
}

}  // namespace

const Error& ErrBadPattern() {
  static const Error err("syntax error in pattern");
  return err;
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  readRecords(dir, [&](std::string_view records) {
    visitRecords(records, [&](std::string_view name, unsigned char) {
      if (name != "." && name != "..")
        names.emplace_back(name);
    });
  });
  std::ranges::sort(names);
  return names;
}

std::string_view ListingCache::Records(const std::string& dir) {
  const std::lock_guard lock(mutex_);
  auto [listing, added] = listings_.try_emplace(dir);
  if (added)
    readRecords(dir, [&](std::string_view records) { listing->second += records; });
  // A std::map's elements stay where they are as others are added, and a listing never changes
  // once read. Its records stay aligned: each one's length is a multiple of 8.
  return listing->second;
}

Result<std::vector<GlobMatch>> GlobWithTypes(const std::string& pattern, ListingCache* listings) {
  if (!wellFormed(pattern))
    return Fail(ErrBadPattern());
  return expand(pattern, listings);
}

Result<std::vector<std::string>> Glob(const std::string& pattern) {
  auto matches = GlobWithTypes(pattern);
  if (!matches)
    return Fail(matches.error());
  std::vector<std::string> paths;
  paths.reserve(matches->size());
  for (auto& match : *matches)
    paths.push_back(std::move(match.path));
  return paths;
}

}  // namespace vxu::lookup
