/*
 * Pins the exact output of GoList and Quote and the verdicts of IsValidUtf8, with malformed bytes
 * among the inputs.
 */
#include "internal/base/gofmt.h"

#include <gtest/gtest.h>

namespace vxu {
namespace {

TEST(GoList, PrintsBracketedBlankSeparated) {
  EXPECT_EQ(GoList(std::vector<std::string>{}), "[]");
  EXPECT_EQ(GoList(std::vector<std::string>{"runc", "--bundle", "/x"}), "[runc --bundle /x]");
  EXPECT_EQ(GoList(std::vector<int>{1, 2}), "[1 2]");
}

TEST(Quote, EscapesLikeGo) {
  // The text with a NUL is given its length, 4, because construction from a plain literal would
  // stop at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\tnl\ncr\r", R"("tab\tnl\ncr\r")"},
      {std::string("nul\0", 4), R"("nul\x00")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", R"("bad\xff")"},
      {"\xc2\x85", R"("\u0085")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
  };
  for (const auto& [input, want] : cases)
    EXPECT_EQ(Quote(input), want) << want;
}

TEST(IsValidUtf8, AcceptsUnicodeAndRejectsStrayBytes) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("/opt/é/日本/\U0001F600"));
  // In order: no lead byte, a truncated sequence, an overlong form, the surrogate U+D800, and
  // 0x110000, one past the last code point.
  for (const std::string_view bad :
       {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
    EXPECT_FALSE(IsValidUtf8(bad)) << Quote(bad);
}

}  // namespace

}  // namespace vxu
