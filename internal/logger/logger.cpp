/*
 * Turns a level name into a Level by lowercasing it and finding it in LevelNames; the index found
 * then picks from a parallel table, so both arrays must keep the same order.
 */
#include "internal/logger/logger.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "internal/base/gofmt.h"

namespace vxu::logger {
namespace {

// The level of each of LevelNames.
constexpr std::array<Level, LevelNames.size()> levelOfName{Level::Panic, Level::Fatal, Level::Error,
                                                           Level::Warn,  Level::Warn,  Level::Info,
                                                           Level::Debug, Level::Trace};

}  // namespace

Result<Level> ParseLevel(std::string_view name) {
  std::string lower(name);
  // Taking the byte as unsigned char matters: tolower is undefined for negative values other than
  // EOF.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (size_t i = 0; i < LevelNames.size(); ++i) {
    if (lower == LevelNames[i])
      return levelOfName[i];
  }
  // Quotes the name as the caller wrote it, not the lowercased copy.
  return Fail(Errorf("not a valid log level: {}", Quote(name)));
}

}  // namespace vxu::logger
