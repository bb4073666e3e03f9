// The tracker's messages go to standard output line by line; each is flushed at once because the
// process may end by a signal handler or be replaced by another program right after.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <utility>

namespace vxu::vxutracker {

template <typename... Args>
void printOut(fmt::format_string<Args...> format, Args&&... args) {
  fmt::print(stdout, format, std::forward<Args>(args)...);
  std::fflush(stdout);
}

}  // namespace vxu::vxutracker
