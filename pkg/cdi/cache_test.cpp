/*
 * Runs the cache against real files in a temporary tree that stands in for the two default
 * directories. Most tests write specifications, refresh a cache and then check the listed names,
 * the recorded errors or the environment entries that an injection leaves behind. Each generated
 * specification carries a tag in its environment values, which shows the file that a device or
 * edit came from.
 */
#include "pkg/cdi/cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/testsupport/temp_tree.h"
#include "pkg/cdi/codec.h"

namespace vxu::cdi {
namespace {

using nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// A YAML spec of `kind` whose devices each set the env entry <DEVICE>=<tag>, and whose spec-level
// edits set SPEC=<tag>.
std::string specText(const std::string& kind, const std::vector<std::string>& devices,
                     const std::string& tag, const std::string& version = "0.5.0") {
  // For kind "qo.com/kpx", device "0" and tag "etc", the device sets DEV_0=etc and the file itself
  // sets SPEC_etc=1. The version and the names are quoted because a bare 0 would be read as an
  // integer, which the decoder refuses for a text field.
  std::string text = "cdiVersion: \"" + version + "\"\nkind: " + kind + "\ndevices:\n";
  for (const auto& d : devices) {
    text += "  - name: \"" + d + "\"\n    containerEdits:\n      env: [\"DEV_" + d + "=" + tag +
            "\"]\n";
  }
  return text + "containerEdits:\n  env: [\"SPEC_" + tag + "=1\"]\n";
}

// Both keys must exist, since operator[] on a const JSON value cannot create them.
std::vector<std::string> envOf(const ordered_json& spec) {
  return spec["process"]["env"].get<std::vector<std::string>>();
}

class CacheTest : public ::testing::Test {
 protected:
  // The returned cache is unread, so each test calls Refresh itself. Files in etc_ get priority 0
  // and files in run_ get priority 1.
  Cache cache() { return NewCache({.specDirs = {etc_, run_}}); }
  void write(const std::string& path, const std::string& text) {
    testsupport::WriteText(path, text);
  }

  // Must stay declared before the two paths, whose initializers call it.
  testsupport::TempTree root_;
  std::string etc_ = root_.Path("etc/cdi");
  std::string run_ = root_.Path("run/cdi");
};

// Overriding works per device, not per file: the second file takes over device 0, while device 1
// still comes from the first file, although both have the same name and kind.
TEST_F(CacheTest, LaterDirectoryWins) {
  write(etc_ + "/a.yaml", specText("qo.com/kpx", {"0", "1"}, "etc"));
  write(run_ + "/a.yaml", specText("qo.com/kpx", {"0"}, "run"));
  Cache c = cache();
  ASSERT_TRUE(c.Refresh());
  EXPECT_THAT(c.ListDevices(), ElementsAre("qo.com/kpx=0", "qo.com/kpx=1"));
  EXPECT_EQ(c.GetDevice("qo.com/kpx=0")->containerEdits.env[0], "DEV_0=run");
  EXPECT_EQ(c.GetDevice("qo.com/kpx=1")->containerEdits.env[0], "DEV_1=etc");
  EXPECT_EQ(c.GetSpecOfDevice("qo.com/kpx=0")->path, run_ + "/a.yaml");
  EXPECT_EQ(c.GetSpecOfDevice("qo.com/kpx=0")->priority, 1u);
  EXPECT_EQ(c.GetDevice("qo.com/kpx=2"), nullptr);
  EXPECT_THAT(c.GetErrors(), IsEmpty());
}

TEST_F(CacheTest, SamePriorityIsAConflictOfBothFiles) {
  write(etc_ + "/a.yaml", specText("qo.com/kpx", {"0", "1"}, "a"));
  // Converted from YAML to JSON, so the conflict spans both encodings.
  write(etc_ + "/b.json",
        EncodeSpec(ParseSpec(specText("qo.com/kpx", {"0", "2"}, "b")).value(), Encoding::Json));
  // Lower-priority definitions of the name never conflict with a single higher one.
  write(etc_ + "/c.yaml", specText("qo.com/kpx", {"3"}, "c"));
  // Device 3 is defined twice at priority 0 and once at priority 1. The single higher definition
  // wins, and the two lower ones are dropped before conflicts are counted.
  write(run_ + "/c.yaml", specText("qo.com/kpx", {"3"}, "run"));
  write(etc_ + "/d.yaml", specText("qo.com/kpx", {"3"}, "d"));
  Cache c = cache();
  auto refreshed = c.Refresh();
  ASSERT_FALSE(refreshed);
  // Devices 1 and 2 survive although their files clash over device 0, which no file provides.
  EXPECT_THAT(c.ListDevices(), ElementsAre("qo.com/kpx=1", "qo.com/kpx=2", "qo.com/kpx=3"));
  EXPECT_EQ(c.GetDevice("qo.com/kpx=3")->containerEdits.env[0], "DEV_3=run");
  const std::string conflict = "conflicting device \"qo.com/kpx=0\" (specs \"" + etc_ +
                               "/a.yaml\", \"" + etc_ + "/b.json\")";
  // One conflict between two files gives two entries, one under each path; c.yaml and d.yaml have
  // none.
  ASSERT_THAT(c.GetErrors(), SizeIs(2));
  EXPECT_EQ(c.GetErrors().at(etc_ + "/a.yaml")[0].Text(), conflict);
  EXPECT_EQ(c.GetErrors().at(etc_ + "/b.json")[0].Text(), conflict);
  EXPECT_EQ(refreshed.error().Members().size(), 2u);
}

TEST_F(CacheTest, BadFilesAreErrorsOfTheirOwnAndNeverStopTheOthers) {
  write(etc_ + "/0-garbage.yaml", "key: [unclosed\n");
  // The rest of the file is valid, because an unknown member is reported only when every known
  // field decodes.
  write(etc_ + "/1-unknown.yaml", specText("qo.com/kpx", {"u"}, "x") + "extra: 1\n");
  write(etc_ + "/2-badname.yaml", specText("qo.com/kpx", {"-bad"}, "x"));
  write(etc_ + "/3-lowversion.yaml", specText("qo.com/kpx", {"0"}, "x", "0.3.0"));
  write(etc_ + "/4-notjson.json", "{\"cdiVersion\": ");
  write(etc_ + "/5-good.yaml", specText("qo.com/kpx", {"good"}, "x"));
  write(etc_ + "/6-ignored.txt", "not a spec");
  // The directory is skipped by its entry type, or by stat where the file system does not tell;
  // the link always needs the stat. Neither may show up as an error.
  root_.MakeDir("etc/cdi/7-dir.yaml");
  root_.Symlink("etc/cdi/7-link.yaml", etc_ + "/7-dir.yaml");
  // Unquoted, 0.5 is a number where a text is expected. It sits in the other directory, so errors
  // from both are collected.
  write(run_ + "/8-mistyped.yaml", "cdiVersion: 0.5\n");
  Cache c = cache();
  EXPECT_FALSE(c.Refresh());
  EXPECT_THAT(c.ListDevices(), ElementsAre("qo.com/kpx=good"));
  const auto& errors = c.GetErrors();
  // Files 0 to 4 and file 8; the good file, the .txt file, the directory and the link add nothing.
  ASSERT_THAT(errors, SizeIs(6));
  auto only = [&](const std::string& path) {
    EXPECT_THAT(errors.at(path), SizeIs(1)) << path;
    return errors.at(path)[0].Text();
  };
  EXPECT_THAT(only(etc_ + "/0-garbage.yaml"), HasSubstr("invalid YAML"));
  EXPECT_THAT(only(etc_ + "/1-unknown.yaml"), HasSubstr("unknown field \"extra\""));
  EXPECT_THAT(only(etc_ + "/2-badname.yaml"), HasSubstr("invalid device name \"-bad\""));
  EXPECT_THAT(only(etc_ + "/3-lowversion.yaml"), HasSubstr("lower than 0.5.0"));
  EXPECT_THAT(only(etc_ + "/4-notjson.json"), HasSubstr("invalid JSON"));
  EXPECT_THAT(only(run_ + "/8-mistyped.yaml"), HasSubstr("\"" + run_ + "/8-mistyped.yaml\""));
}

TEST_F(CacheTest, RefreshesOnlyOnDemandAndMissingDirectoriesAreFine) {
  Cache c = NewCache({.specDirs = {root_.Path("none"), etc_}});
  write(etc_ + "/a.yaml", specText("qo.com/kpx", {"0"}, "a"));
  // The file is already on disk, but the cache has not been read yet.
  EXPECT_THAT(c.ListDevices(), IsEmpty());
  ASSERT_TRUE(c.Refresh());
  EXPECT_THAT(c.ListDevices(), ElementsAre("qo.com/kpx=0"));
  // Deleting the file changes nothing until the next Refresh, which then succeeds on an empty
  // directory.
  std::filesystem::remove(etc_ + "/a.yaml");
  EXPECT_THAT(c.ListDevices(), ElementsAre("qo.com/kpx=0"));
  ASSERT_TRUE(c.Refresh());
  EXPECT_THAT(c.ListDevices(), IsEmpty());
}

TEST_F(CacheTest, NamesAreSortedInByteOrder) {
  write(etc_ + "/a.yaml", specText("qo.com/kpx", {"kpx-0xab", "all", "2", "10", "1", "B"}, "a"));
  write(etc_ + "/b.yaml", specText("a.com/kpx", {"z"}, "b"));
  Cache c = cache();
  ASSERT_TRUE(c.Refresh());
  // Names compare as whole strings, not as numbers: "10" comes before "2", and upper-case "B"
  // before lower-case "all". The kind comes first in the name, so a.com leads although its file is
  // read second.
  EXPECT_THAT(c.ListDevices(),
              ElementsAre("a.com/kpx=z", "qo.com/kpx=1", "qo.com/kpx=10", "qo.com/kpx=2",
                          "qo.com/kpx=B", "qo.com/kpx=all", "qo.com/kpx=kpx-0xab"));
}

TEST_F(CacheTest, InjectsInRequestOrderWithEachFilesEditsOnce) {
  write(etc_ + "/a.yaml", specText("a.com/x", {"0"}, "a"));
  write(etc_ + "/b.yaml", specText("b.com/y", {"1", "2"}, "b"));
  Cache c = cache();
  ASSERT_TRUE(c.Refresh());
  ordered_json spec = ordered_json::object();
  const Injection injected =
      c.InjectDevices(spec, {"b.com/y=1", "a.com/x=0", "b.com/y=2", "b.com/y=1"});
  EXPECT_FALSE(injected.error) << injected.error->Text();
  EXPECT_THAT(injected.unresolved, IsEmpty());
  // The edits of b.yaml come once, before its first device, and are not repeated for device 2
  // after a.com/x intervenes. The second request for b.com/y=1 adds nothing.
  EXPECT_THAT(envOf(spec), ElementsAre("SPEC_b=1", "DEV_1=b", "SPEC_a=1", "DEV_0=a", "DEV_2=b"));
}

TEST_F(CacheTest, UnresolvedNamesChangeNothing) {
  write(etc_ + "/a.yaml", specText("a.com/x", {"0"}, "a"));
  Cache c = cache();
  ASSERT_TRUE(c.Refresh());
  ordered_json spec = ordered_json::parse(R"({"process":{"env":["A=1"]}})");
  const ordered_json before = spec;
  // The first name resolves, yet its edits must not reach the specification. The bare "0" fails
  // because lookups need the full qualified name.
  const Injection injected = c.InjectDevices(spec, {"a.com/x=0", "a.com/x=9", "0"});
  EXPECT_THAT(injected.unresolved, ElementsAre("a.com/x=9", "0"));
  ASSERT_TRUE(injected.error);
  EXPECT_EQ(injected.error->Text(), "unresolvable CDI devices a.com/x=9, 0");
  EXPECT_EQ(spec, before);
}

TEST_F(CacheTest, FailedApplicationChangesNothing) {
  write(etc_ + "/a.yaml",
        "cdiVersion: \"0.5.0\"\nkind: a.com/x\ndevices:\n  - name: \"0\"\n    containerEdits:\n"
        "      deviceNodes: [{path: /dev/x, hostPath: " +
            (root_.Path("missing")) +
            "}]\n"
            "containerEdits:\n  env: [\"A=2\"]\n");
  Cache c = cache();
  // Refresh accepts the file: the missing host path matters only once the device is injected.
  ASSERT_TRUE(c.Refresh());
  ordered_json spec = ordered_json::object();
  const Injection injected = c.InjectDevices(spec, {"a.com/x=0"});
  ASSERT_TRUE(injected.error);
  EXPECT_THAT(injected.error->Text(), HasSubstr("failed to examine host device node"));
  EXPECT_THAT(injected.unresolved, IsEmpty());
  // The file's A=2 entry must be absent too, so a failing device node leaves no partial result.
  EXPECT_EQ(spec, ordered_json::object());
}

}  // namespace
}  // namespace vxu::cdi
