/*
 * Turns a level name into a Level by lower-casing it and using its position in a table as the
 * number.
 */
#include "internal/logger/logger.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "internal/base/gofmt.h"

namespace vxu::logger {
namespace {

// The order must follow the numbers of Level, because the index is cast: "debug" at index 5
// becomes Level::Debug.
constexpr std::array<std::string_view, 7> levelNames = {"panic", "fatal", "error", "warning",
                                                        "info",  "debug", "trace"};

}  // namespace

Result<Level> ParseLevel(std::string_view name) {
  std::string lower(name);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "warn")
    return Level::Warn;
  for (size_t i = 0; i < levelNames.size(); ++i) {
    if (lower == levelNames[i])
      return static_cast<Level>(i);
  }
  return Fail(Errorf("not a valid log level: {}", Quote(name)));
}

}  // namespace vxu::logger
