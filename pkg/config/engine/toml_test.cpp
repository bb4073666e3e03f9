/*
 * Checks the TOML helpers by parsing a text, changing the tree and comparing the rendered text as
 * a whole, so key order, blank lines and table headers are tested along with the values. Overrides
 * take the path a JSON configuration takes: TomlFromJson builds a table and Merge lays it over the
 * parsed one. Failures are compared by their message, which has to name the key, file or position
 * at fault.
 */
#include "pkg/config/engine/toml.h"

#include <gtest/gtest.h>

namespace vxu::engine {
namespace {

// A syntax error is recorded as a test failure and an empty table stands in for the tree, so the
// calling test runs on instead of dereferencing an error.
toml::table parse(std::string_view text) {
  auto tree = ParseToml(text);
  EXPECT_TRUE(tree) << tree.error().Text();
  return tree.value_or(toml::table{});
}

TEST(EngineTomlTest, SyntaxErrorsNameTheirPlace) {
  auto tree = ParseToml("a = 1\nb = = 2\n");
  ASSERT_FALSE(tree);
  // Only the start of the message is compared, which leaves the exact column open.
  EXPECT_TRUE(tree.error().Text().starts_with("toml: line 2, column")) << tree.error().Text();
}

TEST(EngineTomlTest, EnsureTableCreatesTablesButNeverReplacesAValue) {
  auto tree = parse("[a]\nb = 1\n");
  auto created = EnsureTable(tree, {"a", "c", "d"});
  ASSERT_TRUE(created);
  // The new table a.c holds nothing but d, so it gets no header of its own and only [a.c.d] is
  // written.
  EXPECT_EQ(RenderToml(tree), "[a]\nb = 1\n\n[a.c.d]\n");

  // The walk stops at a.b, which holds the integer 1, and the error names that prefix rather than
  // the full path a.b.c.
  auto blocked = EnsureTable(tree, {"a", "b", "c"});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().Text(), "\"a.b\" is not a table");
}

TEST(EngineTomlTest, MergeSetsValuesAndMergesTables) {
  auto runtime = parse(R"(
runtime_type = "io.containerd.runc.v2"
[options]
BinaryName = "/usr/bin/runc"
SystemdCgroup = false
)");
  // The dotted key "options.NoPivotRoot" is taken as a path and ends up inside [options], next to
  // the keys of the nested "options" object.
  auto override = TomlFromJson(nlohmann::json::parse(R"({
    "options": {"SystemdCgroup": true, "Root": "/run/zmr"},
    "options.NoPivotRoot": true,
    "pod_annotations": ["a", "b"],
    "new": {"x": {"y": 1}}
  })"));
  ASSERT_TRUE(override) << override.error().Text();
  ASSERT_TRUE(Merge(runtime, *override));
  // Keys keep the order they were read in; new ones follow.
  EXPECT_EQ(RenderToml(runtime), R"(runtime_type = "io.containerd.runc.v2"
pod_annotations = ["a", "b"]

[options]
BinaryName = "/usr/bin/runc"
SystemdCgroup = true
NoPivotRoot = true
Root = "/run/zmr"

[new.x]
y = 1
)");
}

TEST(EngineTomlTest, MergeFailsWhereATableMeetsAValue) {
  auto runtime = parse("options = \"plain\"\n");
  // The conversion itself succeeds, since the JSON is sound; the clash shows only when Merge meets
  // the string under the same key.
  auto override = TomlFromJson(nlohmann::json::parse(R"({"options": {"SystemdCgroup": true}})"));
  ASSERT_TRUE(override);
  auto merged = Merge(runtime, *override);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().Text(), "\"options\" is not a table");
}

TEST(EngineTomlTest, JsonWithoutATomlFormIsAnError) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The integer is 2^64 - 1, above the signed 64-bit maximum of 9223372036854775807. "a..b" has an
  // empty part between its dots. Nested failures gain one key prefix per level, as "a" and then
  // "b" show.
  for (const auto& [json, error] : std::initializer_list<Case>{
           {"[1]", "JSON array is not a table"},
           {R"({"a": null})", "key \"a\": JSON null has no TOML form"},
           {R"({"a": {"b": [1, null]}})", "key \"a\": key \"b\": JSON null has no TOML form"},
           {R"({"a": 18446744073709551615})",
            "key \"a\": integer 18446744073709551615 is too large for TOML"},
           {R"({"a..b": 1})", "invalid key \"a..b\""},
       }) {
    auto table = TomlFromJson(nlohmann::json::parse(json));
    std::string text;
    if (!table) {
      text = table.error().Text();
    } else {
      // Some inputs may pass the conversion and fail only as a path, so the table is merged into
      // an empty one and either step may supply the message. If both succeed the text is empty and
      // matches no case.
      toml::table target;
      auto merged = Merge(target, *table);
      text = merged ? "" : merged.error().Text();
    }
    EXPECT_EQ(text, error) << json;
  }
}

TEST(EngineTomlTest, PruneEmptyTablesStopsAtTheFirstTableWithKeys) {
  auto tree = parse(R"(
version = 2
[plugins.cri.containerd]
snapshotter = "overlayfs"
[plugins.cri.containerd.runtimes.zmr]
)");
  // The empty zmr goes first, which leaves runtimes empty and removes it too; containerd still has
  // snapshotter, so the pruning ends there.
  PruneEmptyTables(tree, {"plugins", "cri", "containerd", "runtimes", "zmr"});
  EXPECT_EQ(RenderToml(tree),
            "version = 2\n\n[plugins.cri.containerd]\nsnapshotter = \"overlayfs\"\n");

  Erase(tree, {"plugins", "cri", "containerd", "snapshotter"});
  // The tail runtimes.zmr is already gone here, yet the emptied containerd, cri and plugins must
  // still be removed.
  PruneEmptyTables(tree, {"plugins", "cri", "containerd", "runtimes", "zmr"});
  EXPECT_EQ(RenderToml(tree), "version = 2\n");
  Erase(tree, {"version"});
  EXPECT_EQ(RenderToml(tree), "");
}

TEST(EngineTomlTest, RenderingKeepsTheCommentsAndOrderOfTheFile) {
  auto file = ParseTomlFile(R"(# managed by hand
zeta = 1   # first
alpha = [
  "a",
]  # second
[table] # the table
# above the key
b = "b"
a = {x = 1}
)",
                            "config.toml");
  ASSERT_TRUE(file) << file.error().Text();
  // The edits touch the tree alone; the layout still describes the text as read, and rendering has
  // to reconcile the two.
  file->tree.insert_or_assign("zeta", 2);
  file->tree.erase("alpha");
  file->tree["table"].as_table()->insert_or_assign("new", true);
  // A changed value keeps its comment, with the gap before it reduced to one space. An erased key
  // takes its own trailing comment along, and a key unknown to the layout follows the known ones.
  EXPECT_EQ(RenderToml(file->tree, file->layout), R"(# managed by hand
zeta = 2 # first

[table] # the table
# above the key
b = "b"
a = {x = 1}
new = true
)");
}

TEST(EngineTomlTest, DeepNestingIsRefusedNamingTheFile) {
  // Builds one header [a.a.a...] of 30001 parts, far beyond the limit of 64, so the parser has to
  // give up early instead of descending through all of them.
  std::string deep = "[a";
  for (int i = 0; i < 30000; ++i)
    deep += ".a";
  auto file = ParseTomlFile(deep + "]\n", "/etc/containerd/config.toml");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Text(),
            "/etc/containerd/config.toml: TOML nested deeper than 64 levels at line 1");
}

}  // namespace
}  // namespace vxu::engine
