/*
 * Tests the nesting bound from both sides: texts that exceed 64 levels must be refused with the
 * line where that happens, and texts that are only long, or hold dots and brackets in strings and
 * comments, must pass.
 */
#include "internal/tomltree/nesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vxu::tomltree {
namespace {

std::string repeated(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += piece;
  return text;
}

TEST(CheckNesting, DeepHeadersKeysAndValuesAreRefusedByLine) {
  const std::string deep = repeated("a.", 30000) + "a";
  const std::pair<std::string, std::size_t> cases[] = {
      {"x = 1\n[" + deep + "]\n", 2},
      {"[t]\n" + deep + " = 1\n", 2},
      {"v = " + repeated("[", 65) + repeated("]", 65) + "\n", 1},
      {"v = " + repeated("{a = ", 65) + "1" + repeated("}", 65) + "\n", 1},
      {"[[" + repeated("a.", 63) + "a]]\n", 1},
      {"s = \"\"\"\n\n\"\"\"\n" + repeated("k.", 70) + "k = 1\n", 4},
      // A key nests inside its table: written back, its tables would make a header this deep.
      {"[t]\n" + repeated("k.", 64) + "k = 1\n", 2},
      {"[" + repeated("a.", 40) + "a]\nx = 1\n" + repeated("b.", 30) + "b = 1\n", 3},
  };
  for (const auto& [text, line] : cases) {
    const auto checked = CheckNesting(text, "/etc/x/config.toml");
    ASSERT_FALSE(checked) << text.substr(0, 80);
    EXPECT_EQ(
        checked.error().Text(),
        fmt::format("/etc/x/config.toml: TOML nested deeper than 64 levels at line {}", line));
  }
}

TEST(CheckNesting, StringsCommentsAndOrdinaryFilesPass) {
  const std::string dots = repeated(".", 500);
  const std::string brackets = repeated("[{", 500);
  // The list of 1.5 stays flat because each comma resets the dots. Two lines of 60 brackets pass
  // because closing them returns the count to 0. The 41-level header plus 22 dots makes 63, and
  // [c] starts again at 1, so its 62 dots also make 63.
  for (const std::string& text : std::vector<std::string>{
           "[plugins.\"io.containerd.grpc.v1.cri\".containerd.runtimes.runc.options]\nA = 1.5\n",
           "a = \"" + dots + brackets + "\"\n",
           "a = '" + brackets + "'\n",
           "a = \"\"\"\n" + brackets + "\\\"\"\"\n\"\"\"\n",
           "a = '''" + brackets + "'''\n",
           "a = \"\"\"x\"\"\"\"\"\nb = 1\n",
           "# " + brackets + dots + "\n",
           "v = [" + repeated("1.5, ", 1000) + "]\n",
           "t = " + repeated("[", 60) + repeated("]", 60) + "\n" + "u = " + repeated("[", 60) +
               repeated("]", 60) + "\n",
           "[" + repeated("a.", 40) + "a]\n" + repeated("b.", 22) + "b = 1\n[c]\n" +
               repeated("d.", 62) + "d = 1\nv = [\n  [1],\n]\n",
       }) {
    EXPECT_TRUE(CheckNesting(text, "f")) << text.substr(0, 80);
  }
}

}  // namespace
}  // namespace vxu::tomltree
