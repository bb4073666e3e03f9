#include "internal/base/path.h"

#include <algorithm>
#include <vector>

namespace vxu {
namespace {

// The element at `r` of `path` is "." or "..": one or two dots followed by a separator or the end.
bool isDotElement(std::string_view path, size_t r, size_t dots) {
  for (size_t i = 0; i < dots; ++i) {
    if (r + i >= path.size() || path[r + i] != '.')
      return false;
  }
  return r + dots == path.size() || path[r + dots] == '/';
}

// Cleans `path` where it stands, in one pass. The cleaned text is never longer than what has been
// read of the original (a separator is written only for one consumed), so the writer stays behind
// the reader and one string serves as input and output: no vector of elements, no second buffer,
// and an already clean path is rewritten with its own characters. The rules are those of path.h.
void cleanInPlace(std::string& path) {
  if (path.empty()) {
    path = ".";
    return;
  }
  const bool rooted = path.front() == '/';
  const size_t n = path.size();
  size_t r = 0;  // next character to read
  size_t w = 0;  // length of the cleaned text so far
  // The cleaned text up to here cannot be undone by "..": the root, or leading ".." elements.
  size_t fixed = 0;
  if (rooted) {
    w = fixed = r = 1;  // path[0] is already the "/"
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (isDotElement(path, r, 1)) {
      ++r;
    } else if (isDotElement(path, r, 2)) {
      r += 2;
      if (w > fixed) {
        // Drop the last element and the separator before it.
        --w;
        while (w > fixed && path[w] != '/')
          --w;
      } else if (!rooted) {
        if (w > 0)
          path[w++] = '/';
        path[w++] = '.';
        path[w++] = '.';
        fixed = w;
      }
    } else {
      if (w != (rooted ? 1 : 0))
        path[w++] = '/';
      const size_t end = std::min(path.find('/', r), n);
      // Nothing moves while the path is clean so far: the element is already where it belongs.
      if (w != r)
        std::copy(path.begin() + r, path.begin() + end, path.begin() + w);
      w += end - r;
      r = end;
    }
  }
  path.resize(w);
  if (path.empty())
    path = ".";
}

}  // namespace

std::string CleanPath(std::string_view path) {
  std::string cleaned(path);
  cleanInPlace(cleaned);
  return cleaned;
}

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> elements;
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
  // One string reserved for the whole text, cleaned where it stands: joining is on the path of
  // every glob match and every located file.
  size_t length = 0;
  for (const auto element : elements)
    length += element.size() + 1;
  std::string joined;
  joined.reserve(length);
  for (const auto element : elements) {
    if (element.empty())
      continue;
    if (!joined.empty())
      joined += '/';
    joined += element;
  }
  if (!joined.empty())
    cleanInPlace(joined);
  return joined;
}

std::string DirPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  return CleanPath(slash == std::string_view::npos ? "" : path.substr(0, slash + 1));
}

std::string BasePath(std::string_view path) {
  if (path.empty())
    return ".";
  while (path.size() > 1 && path.ends_with('/'))
    path.remove_suffix(1);
  if (path == "/")
    return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> pieces;
  if (list.empty())
    return pieces;
  size_t start = 0;
  for (size_t colon; (colon = list.find(':', start)) != list.npos; start = colon + 1) {
    pieces.emplace_back(list.substr(start, colon - start));
  }
  pieces.emplace_back(list.substr(start));
  return pieces;
}

}  // namespace vxu
