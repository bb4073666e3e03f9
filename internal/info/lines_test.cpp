/*
 * Checks the line splitting of TakeLine through ScanLines: breaks, early stop and length limit.
 */
#include "internal/info/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vxu::info {
namespace {

// Returning true throughout makes the scan run until the text ends.
std::vector<std::string> allLines(std::string_view text) {
  std::vector<std::string> lines;
  ScanLines(text, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  return lines;
}

TEST(ScanLines, SplitsAtLineBreaksAndDropsCarriageReturns) {
  // The empty middle line counts, whereas a final "\n" starts no further line.
  EXPECT_EQ(allLines("a\r\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(allLines("a\n"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(allLines("").empty());
}

TEST(ScanLines, StopsWhenTheCallerIsDone) {
  std::vector<std::string> seen;
  ScanLines("a\nb\nc\n", [&](std::string_view line) {
    seen.emplace_back(line);
    // "b" is still delivered, as the callback sees a line before it can stop.
    return line != "b";
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST(ScanLines, AnOverlongLineEndsTheReading) {
  const std::string longest(MaxLineLength, 'x');
  EXPECT_EQ(allLines("a\n" + longest + "\nb\n").size(), 3u);
  // One character over the limit also loses the "b" behind it.
  EXPECT_EQ(allLines("a\n" + longest + "x\nb\n"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(allLines("a\n" + longest + "x"), (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace vxu::info
