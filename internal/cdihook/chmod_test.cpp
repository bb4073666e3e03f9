/*
 * Runs the chmod hook against real directories and checks both the modes left on disk, read back
 * with modeOf, and the messages. Tests that need a container build a TestBundle and pass its state
 * file as the container spec. A logger::Recorder takes the log, because a skipped path shows only
 * there while the result stays a success. Expected messages are spelled out here, so rewording one
 * in chmod.cpp means changing it here too.
 */
#include "internal/cdihook/chmod.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/cdihook/testing_bundle.h"
#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::cdihook {
namespace {

using logger::Level;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestBundle;

mode_t modeOf(const std::filesystem::path& path) {
  return testsupport::ModeOf(path.string());
}

// The state file named in the call does not exist, so a case that got past the option checks would
// fail with the state-loading text instead of the wanted one. " \t" counts as empty because the
// emptiness check trims, while " 755" reaches the parser untrimmed and fails at its blank.
TEST(Chmod, OptionsAreCheckedBeforeTheStateIsRead) {
  const struct {
    std::string mode;
    std::vector<std::string> paths;
    std::string want;
  } cases[] = {
      {"", {}, "a non-empty mode must be specified"},
      {" \t", {}, "a non-empty mode must be specified"},
      {"8", {}, R"(failed to parse mode as octal: strconv.ParseUint: parsing "8": invalid syntax)"},
      {"79",
       {},
       R"(failed to parse mode as octal: strconv.ParseUint: parsing "79": invalid syntax)"},
      {" 755",
       {},
       R"(failed to parse mode as octal: strconv.ParseUint: parsing " 755": invalid syntax)"},
      {"77777777777",
       {},
       R"(failed to parse mode as octal: strconv.ParseUint: parsing "77777777777": value out of range)"},
      {"755", {"/dev/dri", " "}, "paths must not be empty"},
  };
  for (const auto& c : cases) {
    logger::Recorder log;
    auto result = RunChmod({c.paths, c.mode, "/nonexistent/state.json"}, log);
    ASSERT_FALSE(result.has_value()) << c.mode;
    EXPECT_EQ(result.error().Text(), c.want);
  }
  // The upper bound itself is accepted: 37777777777 is 2^32 - 1, while 77777777777 above is 2^33 -
  // 1 and goes out of range at its last digit.
  EXPECT_EQ(ParseOctalMode("37777777777").value(), 037777777777u);
}

TEST(Chmod, ChangesOnlyWhatDiffersAndStaysInsideTheRoot) {
  TestBundle bundle;
  const std::filesystem::path root = bundle.Root();
  std::filesystem::create_directories(root / "dev/dri");
  std::filesystem::create_directories(root / "done");
  std::filesystem::permissions(root / "dev/dri", std::filesystem::perms(0700));
  std::filesystem::permissions(root / "done", std::filesystem::perms(0755));
  // Starts at 0700 so that a change to 0755 that escaped the root would show.
  std::filesystem::permissions(bundle.Outside(), std::filesystem::perms(0700));
  // Links that point out of the root, absolutely and by "..", are followed inside it.
  std::filesystem::create_directory_symlink(bundle.Outside(), root / "absolute");
  // Inside the root ".." stops at the top, so this link leads to "outside" directly under the
  // root, which does not exist; it is therefore expected among the missing paths below.
  std::filesystem::create_directory_symlink("../../outside", root / "relative");
  // relative_path() drops the leading "/"; appending the absolute path itself would discard `root`
  // and name the host directory.
  const auto inRoot = root / std::filesystem::path(bundle.Outside()).relative_path();
  std::filesystem::create_directories(inRoot);
  std::filesystem::permissions(inRoot, std::filesystem::perms(0700));

  logger::Recorder log;
  auto result = RunChmod(
      {{"/dev/dri", "/done", "/missing", "/absolute", "/relative"}, "755", bundle.StateFile()},
      log);
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(modeOf(root / "dev/dri"), 0755u);
  EXPECT_EQ(modeOf(inRoot), 0755u) << "the absolute link resolved in the root";
  EXPECT_EQ(modeOf(bundle.Outside()), 0700u) << "the host directory must not change";
  const auto debug = log.Messages(Level::Debug);
  EXPECT_THAT(debug, Contains(fmt::format("Skipping path \"{}/done\": already desired mode",
                                          root.string())));
  for (const char* missing : {"missing", "relative"}) {
    EXPECT_THAT(debug, Contains(fmt::format("Skipping path \"{}/{}\": openat2 {}/{}: No such file "
                                            "or directory",
                                            root.string(), missing, root.string(), missing)));
  }
}

// 01755 is above 0777, so the "already desired mode" check does not apply although the directory
// has 0755. The mode is then masked to 0755 and set again, which leaves the debug log empty.
TEST(Chmod, SpecialDigitsAreNeverAppliedNorCountAsDone) {
  TestBundle bundle;
  const std::filesystem::path root = bundle.Root();
  std::filesystem::create_directories(root / "dir");
  std::filesystem::permissions(root / "dir", std::filesystem::perms(0755));
  logger::Recorder log;
  ASSERT_TRUE(RunChmod({{"/dir"}, "1755", bundle.StateFile()}, log).has_value());
  EXPECT_EQ(modeOf(root / "dir"), 0755u);
  EXPECT_THAT(log.Messages(Level::Debug), ElementsAre()) << "not skipped as already done";
}

TEST(Chmod, NoPathsToChangeSucceedsButAnUnreadableStateFails) {
  TestBundle bundle;
  logger::Recorder log;
  // The state is loaded before the paths are looked at, so even a request without paths needs a
  // readable state.
  ASSERT_TRUE(RunChmod({{}, "755", bundle.StateFile()}, log).has_value());
  EXPECT_THAT(log.Messages(Level::Debug), ElementsAre("No paths specified; exiting"));

  auto missing = RunChmod({{"/x"}, "755", (bundle.Dir() / "none.json").string()}, log);
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().Text(), HasSubstr("failed to load container state: "));
}

}  // namespace
}  // namespace vxu::cdihook
