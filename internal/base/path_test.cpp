/*
 * Pins the lexical path functions to exact results with a table and single expectations. The cases
 * are plain text, so the paths in them need not exist.
 */
#include "internal/base/path.h"

#include <gtest/gtest.h>

namespace vxu {
namespace {

TEST(CleanPath, ResolvesLexically) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "."},
      {"/", "/"},
      {"//a//b/", "/a/b"},
      {"a/./b", "a/b"},
      {"a/../..", ".."},
      {"/../a", "/a"},
      {"a/b/../c", "a/c"},
      {"./", "."},
      {"../../x", "../../x"},
      // Already clean: returned as they are.
      {"/dev/dri/card0", "/dev/dri/card0"},
      {"..", ".."},
      {"../a", "../a"},
      {"...", "..."},
      // Cleaned where they stand: ".." that reaches back over a separator, dots that are names.
      {"a/b/../../..", ".."},
      {"/a/b/../../..", "/"},
      {"../a/../..", "../.."},
      {"a/../b/../..", ".."},
      {"..a/b./.c", "..a/b./.c"},
      {"x/./../y/", "y"},
      {"//a//..//b//", "/b"},
      {"/..//../a", "/a"},
      {"abc/de/../../../../f", "../../f"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(CleanPath(in), want) << in;
}

TEST(JoinPath, SkipsEmptyElementsAndNeverReplacesWithAbsolute) {
  EXPECT_EQ(JoinPath({"", ""}), "");
  EXPECT_EQ(JoinPath({"", "x"}), "x");
  EXPECT_EQ(JoinPath({"/", ""}), "/");
  // A later absolute element is appended, not taken as a new root: the joined text is
  // /run/drv//dev, and cleaning drops the doubled separator.
  EXPECT_EQ(JoinPath({"/run/drv", "/dev"}), "/run/drv/dev");
  EXPECT_EQ(JoinPath({"/", "/dev/", "kfd"}), "/dev/kfd");
  EXPECT_EQ(JoinPath({"/bundle", "../rootfs"}), "/rootfs");
  EXPECT_EQ(JoinPath({"/", "dev", "", "dri"}), "/dev/dri");
  EXPECT_EQ(JoinPath({".", "card0"}), "card0");
  EXPECT_EQ(JoinPath({"..", "..", "x"}), "../../x");
  // The ".." cancels "a" and leaves nothing, which cleaning writes as "."; an empty result is kept
  // for input whose elements are all empty.
  EXPECT_EQ(JoinPath({"a", ".."}), ".");
  // The three ".." take away devices, pci and bus, which leaves /sys for the rest to follow.
  EXPECT_EQ(JoinPath({"/sys/bus/pci/devices", "../../../devices/pci0000:03/0000:05:00.0"}),
            "/sys/devices/pci0000:03/0000:05:00.0");
}

TEST(DirAndBasePath, FollowLastElement) {
  EXPECT_EQ(DirPath("log.txt"), ".");
  EXPECT_EQ(DirPath("/var/log/x.log"), "/var/log");
  EXPECT_EQ(DirPath("/x"), "/");
  EXPECT_EQ(BasePath(""), ".");
  EXPECT_EQ(BasePath("///"), "/");
  EXPECT_EQ(BasePath("/opt/bin/vxu-ctk/"), "vxu-ctk");
}

TEST(SplitList, KeepsInnerEmptyPieces) {
  EXPECT_TRUE(SplitList("").empty());
  // The text after the last colon is added even when it is empty, hence the final "".
  EXPECT_EQ(SplitList("/a::/b:"), (std::vector<std::string>{"/a", "", "/b", ""}));
}

}  // namespace
}  // namespace vxu
