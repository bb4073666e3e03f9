// One resolution of a path inside a root, component by component: what is still to resolve, and
// the stack of what was resolved from the root down (`Entry` is a name or a descriptor). ".." pops
// that stack, never above the root; a followed link's text goes in front of what remains, and an
// absolute one empties the stack first.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/path.h"
#include "internal/securejoin/securejoin.h"

namespace vxu::securejoin {

template <typename Entry>
class ComponentWalk {
 public:
  explicit ComponentWalk(std::string_view path) { prepend(path); }

  // The next component that names an entry below the top of the stack ("", "." and ".." are dealt
  // with here); nothing when the path is done.
  std::optional<std::string> Next() {
    while (!pending_.empty()) {
      std::string component = std::move(pending_.front());
      pending_.pop_front();
      if (component.empty() || component == ".")
        continue;
      if (component == "..") {
        if (!resolved_.empty())
          resolved_.pop_back();
        continue;
      }
      return component;
    }
    return std::nullopt;
  }

  // Whether the component last returned is the path's final one.
  bool AtFinal() const {
    for (const auto& component : pending_) {
      if (!component.empty() && component != ".")
        return false;
    }
    return true;
  }

  // Goes on with the text of a symbolic link met at the last component; false when more than
  // MaxSymlinks links were followed.
  bool Follow(std::string_view target) {
    if (++linksFollowed_ > MaxSymlinks)
      return false;
    if (target.starts_with('/'))
      resolved_.clear();
    prepend(target);
    return true;
  }

  std::vector<Entry>& Resolved() { return resolved_; }

 private:
  void prepend(std::string_view path) {
    const auto components = SplitPath(path);
    pending_.insert(pending_.begin(), components.begin(), components.end());
  }

  std::deque<std::string> pending_;
  std::vector<Entry> resolved_;
  int linksFollowed_ = 0;
};

}  // namespace vxu::securejoin
