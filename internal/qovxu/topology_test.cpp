/*
 * Exercises the topology parser on in-memory trees, first one property in a single file and then
 * the whole walk over the nodes. The parsing tests pin down both values and exact error texts,
 * while the walk tests compare complete maps, so a node that is wrongly kept shows up as surely as
 * one that is lost.
 */
#include "internal/qovxu/topology.h"

#include <gtest/gtest.h>

#include "internal/qovxu/testing_memfs.h"

namespace vxu::qovxu {
namespace {

using testing::MemFS;

const std::string nodes = "/sys/class/kfd/kfd/topology/nodes/";

TEST(ParseTopologyProperties, FirstMatchingLineAsAnInteger) {
  struct Case {
    std::string properties;
    std::optional<std::int64_t> want;
    std::string error;
  };
  // "010" is octal and gives 8, while "09" fails because 9 is no octal digit. Exactly one
  // white-space character may separate name and digits, so two blanks do not match, and "\v" does
  // not count, which leaves the second line to supply 12. In the last case the 65536-character
  // line keeps the property after it from being found.
  const std::vector<Case> cases = {
      {"drm_render_minor 128\ndrm_render_minor 129\n", 128, ""},
      {"gpu_id 1\r\nxdrm_render_minor\t129 tail\r\n", 129, ""},
      {"drm_render_minor 010\n", 8, ""},
      {"drm_render_minor 0\n", 0, ""},
      {"drm_render_minor 09\n", std::nullopt, "strconv.ParseInt: parsing \"09\": invalid syntax"},
      {"drm_render_minor 99999999999999999999\n", std::nullopt,
       "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"drm_render_minor\n128\n", std::nullopt, "property not found in /p"},
      {"drm_render_minor  128\n", std::nullopt, "property not found in /p"},
      {"drm_render_minor\v128\ndrm_render_minor\f12\n", 12, ""},
      {"drm_render_minordrm_render_minor\r7 drm_render_minor 8\n", 7, ""},
      {"drm_render_minor x drm_render_minor 9\n", 9, ""},
      {std::string(65536, 'x') + "\ndrm_render_minor 128\n", std::nullopt,
       "property not found in /p"},
  };
  for (const auto& c : cases) {
    auto fs = std::make_shared<MemFS>();
    fs->File("/p", c.properties);
    auto got = ParseTopologyProperties(fs, "/p", RenderMinorProperty);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().Text(), c.error);
    }
  }
}

// As text the leading zeros survive, where the integer form would give 7. A failed read passes on
// the file system's own error instead of "property not found".
TEST(ParseTopologyPropertiesString, CapturedDigitsAsText) {
  auto fs = std::make_shared<MemFS>();
  fs->File("/p", "unique_id 007\n");
  auto got = ParseTopologyPropertiesString(fs, "/p", UniqueIdProperty);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "007");
  auto missing = ParseTopologyPropertiesString(fs, "/q", UniqueIdProperty);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "open /q: No such file or directory");
}

TEST(GetDevIdsFromTopology, GpuNodesWithBothProperties) {
  auto fs = std::make_shared<MemFS>();
  fs->File(nodes + "0/properties", "cpu_cores_count 8\ndrm_render_minor 0\nunique_id 0\n");
  fs->File(nodes + "1/properties", "drm_render_minor 128\nunique_id 300\n");
  fs->File(nodes + "2/properties", "drm_render_minor 129\n");  // no unique id
  fs->File(nodes + "3/properties", "unique_id 5\n");           // no render minor
  // One above the largest 32-bit signed value, so the node is dropped; node 5 sits exactly on the
  // limit and stays.
  fs->File(nodes + "4/properties", "drm_render_minor 2147483648\nunique_id 6\n");
  fs->File(nodes + "5/properties", "drm_render_minor 2147483647\nunique_id 7\n");
  // MemFS lists names in sorted order, so node 6 is read after node 1 and its id replaces "300"
  // under minor 128.
  fs->File(nodes + "6/properties", "drm_render_minor 128\nunique_id 301\n");  // later wins
  fs->File(nodes + "7", "drm_render_minor 140\nunique_id 8\n");               // not a node
  fs->Dir(nodes + "8");                                                       // no properties
  // The file below makes "properties" a directory, and reading it fails.
  fs->File(nodes + "9/properties/x", "drm_render_minor 141\nunique_id 9\n");  // not a file
  EXPECT_EQ(GetDevIdsFromTopology(fs), (RenderMinorMap{{128, "301"}, {2147483647, "7"}}));
}

// The first lookup uses the default root, where this tree has nothing. Under "/flat" the nodes
// path is itself a file, so no path lies below it and the listing is empty.
TEST(GetDevIdsFromTopology, OtherRootAndMissingTopology) {
  auto fs = std::make_shared<MemFS>();
  fs->File("/other/topology/nodes/1/properties", "drm_render_minor 130\nunique_id 9\n");
  EXPECT_TRUE(GetDevIdsFromTopology(fs).empty());
  EXPECT_EQ(GetDevIdsFromTopology(fs, "/other"), (RenderMinorMap{{130, "9"}}));
  fs->File("/flat/topology/nodes", "drm_render_minor 130\nunique_id 9\n");  // not a directory
  EXPECT_TRUE(GetDevIdsFromTopology(fs, "/flat").empty());
}

}  // namespace
}  // namespace vxu::qovxu
