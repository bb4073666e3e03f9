// Splitting a text at every occurrence of a separator, as Go's strings.Split does: n separators
// give n+1 pieces, empty ones included.
#pragma once

#include <string_view>
#include <vector>

namespace vxu::config {

inline std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto found = text.find(separator, start);
    pieces.push_back(text.substr(start, found - start));
    if (found == std::string_view::npos)
      return pieces;
    start = found + 1;
  }
}

}  // namespace vxu::config
