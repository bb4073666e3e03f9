// The tracker's messages go to standard output line by line; each is flushed at once because the
// process may end by a signal handler or be replaced by another program right after.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <utility>

namespace vxu::vxutracker {

// A message that cannot be written (standard output closed or full) is lost; it never turns an
// operation that has already changed the state into a failure.
template <typename... Args>
void printOut(fmt::format_string<Args...> format, Args&&... args) {
  const std::string message = fmt::format(format, std::forward<Args>(args)...);
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fflush(stdout);
}

}  // namespace vxu::vxutracker
