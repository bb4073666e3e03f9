/*
 * Checks that level names are accepted in mixed case, with both spellings of the warning level,
 * and that other names give an error quoting the input.
 */
#include "internal/logger/logger.h"

#include <gtest/gtest.h>

namespace vxu::logger {
namespace {

TEST(ParseLevel, AcceptsNamesInAnyCaseAndWarning) {
  const std::pair<std::string_view, Level> cases[] = {
      {"panic", Level::Panic}, {"FATAL", Level::Fatal},  {"Error", Level::Error},
      {"warn", Level::Warn},   {"warning", Level::Warn}, {"info", Level::Info},
      {"DeBuG", Level::Debug}, {"trace", Level::Trace},
  };
  for (const auto& [name, want] : cases) {
    const auto got = ParseLevel(name);
    // Ends the test before a failed result is dereferenced below.
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, want) << name;
  }
}

TEST(ParseLevel, RejectsEmptyAndUnknown) {
  EXPECT_FALSE(ParseLevel(""));
  const auto got = ParseLevel("verbose");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), R"(not a valid log level: "verbose")");
}

}  // namespace
}  // namespace vxu::logger
