// The component queue that resolution inside a root works through: a symbolic link's text is put
// in front of what is still to be resolved.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vxu::securejoin {

// Puts the "/"-separated components of `path` in front of `pending`, empty ones included (the
// resolution skips them).
inline void PrependComponents(std::deque<std::string>& pending, std::string_view path) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos)
      end = path.size();
    components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  pending.insert(pending.begin(), components.begin(), components.end());
}

}  // namespace vxu::securejoin
