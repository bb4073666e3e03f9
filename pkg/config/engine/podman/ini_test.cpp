/*
 * Checks the INI document by parsing short texts and comparing what String writes, what lookups
 * return or the error text with exact strings. The cases cover an unchanged round trip, the layout
 * String settles on, lookups of missing keys, the two load options and texts that Parse refuses.
 */
#include "pkg/config/engine/podman/ini.h"

#include <gtest/gtest.h>

namespace vxu::engine::podman {
namespace {

constexpr LoadOptions keepAll{.AllowBooleanKeys = true, .PreserveSurroundedQuote = true};

// The text is already laid out the way String writes it, so it has to come back byte for byte. The
// "]" in the comment and in 'x]' and the "[" in the multi-line string must not change the
// scanner's depth.
TEST(EngineIniTest, ARoundTripKeepsValuesCommentsAndValuesOverSeveralLines) {
  constexpr std::string_view text = R"(top = 1

# The containers table.
[containers]
default_capabilities = [
  "CHOWN",   # a comment with ] in it
  "KILL",
]
label = "a = b" # trailing comment
quoted = 'x]'
multi = """
first [
second"""
ini_flag

[engine]
runtime = "crun"
; a closing comment
)";
  auto file = File::Parse(text, keepAll);
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_EQ(file->String(), text);
  const auto* containers = file->FindSection("containers");
  ASSERT_NE(containers, nullptr);
  EXPECT_EQ(containers->Value("quoted"), "'x]'");
  EXPECT_TRUE(containers->Keys().back().Boolean);
}

// The indented comment waits across the blank line and is claimed by the header [a], not by the
// unnamed section.
TEST(EngineIniTest, BlankLinesAndIndentationAreNotKept) {
  auto file = File::Parse("\n  # indented\n\n[a]\n\n  key = 1\n\n\n[b]\n", keepAll);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->String(), "# indented\n[a]\nkey = 1\n\n[b]\n");
}

TEST(EngineIniTest, ReadingAMissingKeyAddsNothing) {
  auto file = File::Parse("[engine]\n", keepAll);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetSection("engine").Value("runtime"), "");
  EXPECT_FALSE(file->GetSection("engine").HasKey("runtime"));
  EXPECT_EQ(file->String(), "[engine]\n");
  // GetSection adds the missing section as a side effect, unlike the Value and HasKey calls above.
  file->GetSection("machine");
  file->DeleteSection("engine");
  EXPECT_EQ(file->String(), "[machine]\n");
}

TEST(EngineIniTest, TheReaderOptions) {
  auto plain = File::Parse("[a]\nx = \"quoted\"\ny = 'single'\n", LoadOptions{});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->FindSection("a")->Value("x"), "quoted");
  EXPECT_EQ(plain->FindSection("a")->Value("y"), "single");

  auto boolean = File::Parse("[a]\nflag\n", LoadOptions{});
  ASSERT_FALSE(boolean);
  EXPECT_EQ(boolean.error().Text(), "key-value delimiter not found: flag");
}

TEST(EngineIniTest, TextThatIsNotADocument) {
  auto unclosed = File::Parse("[a]\nlist = [\n  1,\n", keepAll);
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error().Text(), "value of key \"list\" is not closed");

  auto header = File::Parse("[engine\n", keepAll);
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().Text(), "unclosed section: [engine");
}

}  // namespace
}  // namespace vxu::engine::podman
