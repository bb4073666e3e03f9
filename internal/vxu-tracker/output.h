// Where the tracker's messages go: a sink set by the caller receives each message, one line with
// its line break (a table is one message per row). The command line prints them, the runtime
// logs them; library code never writes to a stream of its own.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace vxu::vxutracker {

using MessageSink = std::function<void(std::string_view message)>;

// Standard output, each message flushed at once because the process may end by a signal handler
// or be replaced by another program right after. A message that cannot be written (standard
// output closed or full) is lost; it never turns an operation that has already changed the state
// into a failure.
void PrintToStandardOutput(std::string_view message);

template <typename... Args>
void Say(const MessageSink& sink, fmt::format_string<Args...> format, Args&&... args) {
  sink(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace vxu::vxutracker
