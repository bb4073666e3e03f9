/*
 * Path handling on text alone: the file system is not consulted, so links are not followed and
 * ".." simply cancels the element before it. CleanPath does the normalising that JoinPath and
 * DirPath rely on, and itself works on the pieces from SplitPath.
 */
#include "internal/lookup/path.h"

#include <vector>

namespace vxu::lookup {

std::string CleanPath(std::string_view path) {
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> kept;
  for (const std::string_view element : SplitPath(path)) {
    if (element.empty() || element == ".")
      continue;
    if (element == "..") {
      // A ".." with nothing to cancel is kept in a relative path and dropped at the root:
      // "a/../../b" becomes "../b", while "/../b" becomes "/b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0)
      out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

// The pieces are views into the caller's string and must not outlive it.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> elements;
  // The bound includes path.size() so that a trailing slash yields a last empty piece: "/a/" gives
  // "", "a", "".
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos)
      end = path.size();
    elements.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return elements;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (const auto element : elements) {
    if (element.empty())
      continue;
    if (!joined.empty())
      joined += '/';
    joined += element;
  }
  // With nothing to join the result stays empty, where CleanPath would make it ".".
  return joined.empty() ? joined : CleanPath(joined);
}

std::string DirPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  // The slash is kept so that "/a" gives "/"; a path without one gives ".".
  return CleanPath(slash == std::string_view::npos ? "" : path.substr(0, slash + 1));
}

std::string BasePath(std::string_view path) {
  if (path.empty())
    return ".";
  // Trailing slashes go first, so "/a/b/" gives "b", and "//" shrinks to "/".
  while (path.size() > 1 && path.ends_with('/'))
    path.remove_suffix(1);
  if (path == "/")
    return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> pieces;
  // An empty list has no pieces, though "a::b" does keep its empty middle one.
  if (list.empty())
    return pieces;
  size_t start = 0;
  for (size_t colon; (colon = list.find(':', start)) != list.npos; start = colon + 1) {
    pieces.emplace_back(list.substr(start, colon - start));
  }
  pieces.emplace_back(list.substr(start));
  return pieces;
}

}  // namespace vxu::lookup
