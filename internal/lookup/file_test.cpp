#include "internal/lookup/file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "internal/logger/recorder.h"
#include "internal/lookup/filters.h"
#include "internal/lookup/testing_dir.h"

namespace vxu::lookup {
namespace {

using Paths = std::vector<std::string>;

std::vector<std::string> prefixesOf(const std::shared_ptr<const Locator>& locator) {
  return dynamic_cast<const file&>(*locator).Prefixes();
}

TEST(CharDeviceLocator, SearchesRootAndDevWhateverTheOptions) {
  EXPECT_EQ(prefixesOf(NewCharDeviceLocator({WithRoot("/")})), (Paths{"/", "/dev"}));
  EXPECT_EQ(prefixesOf(NewCharDeviceLocator({WithRoot("/run/drv"), WithSearchPaths({"/x"})})),
            (Paths{"/run/drv", "/run/drv/dev"}));
  const auto devices = NewCharDeviceLocator({WithRoot("/")});
  for (const char* name : {"/dev/null", "null"}) {
    const auto got = devices->Locate(name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, Paths{"/dev/null"}) << name;
  }
}

TEST(DirectoryLocator, FilterIsAlwaysAssertDirectory) {
  testing::TempTree tree;
  tree.file("opt/plain");
  tree.dir("opt/sub");
  tree.link("opt/sub-link", tree.path("opt/sub"));
  const auto dirs = NewDirectoryLocator(
      {WithRoot(tree.root()), WithFilter([](const std::string&) -> Result<> { return {}; })});
  EXPECT_EQ(dirs->Locate("opt/*").value(),
            (Paths{tree.path("opt/sub"), tree.path("opt/sub-link")}));
}

TEST(FileLocator, WithoutRootOrSearchPathsSearchesThePatternItself) {
  testing::TempTree tree;
  tree.file("here");
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(tree.root());
  const auto got = newFileLocator()->Locate("here");
  std::filesystem::current_path(previous);
  EXPECT_EQ(newFileLocator()->Prefixes(), Paths{""});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, Paths{"here"});
}

TEST(FileLocator, DuplicateSearchPathsGiveOnePrefixButTwoRoutesGiveTwoResults) {
  testing::TempTree tree;
  tree.file("lib/x.conf");
  tree.link("lib64", "lib");
  const auto files =
      newFileLocator({WithRoot(tree.root()), WithSearchPaths({"lib", "lib", "lib64"})});
  EXPECT_EQ(files->Prefixes(), (Paths{tree.path("lib"), tree.path("lib64")}));
  EXPECT_EQ(files->Locate("x.conf").value(),
            (Paths{tree.path("lib/x.conf"), tree.path("lib64/x.conf")}));
}

TEST(FileLocator, CountStopsTheWholeSearch) {
  testing::TempTree tree;
  tree.file("opt/a");
  tree.file("opt/b");
  tree.file("other/a");
  auto log = std::make_shared<logger::Recorder>();
  const auto files = newFileLocator(
      {WithLogger(log), WithRoot(tree.root()), WithSearchPaths({"opt", "other"}), WithCount(1)});
  EXPECT_EQ(files->Locate("*").value(), Paths{tree.path("opt/a")});
  EXPECT_TRUE(log->Has(logger::Level::Debug, "Found 1 candidates; ignoring further candidates"));
  EXPECT_TRUE(log->Has(logger::Level::Debug, fmt::format("Locating \"*\" in [{} {}]",
                                                         tree.path("opt"), tree.path("other"))));
}

TEST(FileLocator, RejectedCandidatesAndBadPatternsAreSkippedThenNotFound) {
  testing::TempTree tree;
  tree.dir("etc/sub");
  auto log = std::make_shared<logger::Recorder>();
  const auto files =
      newFileLocator({WithLogger(log), WithRoot(tree.root()), WithSearchPaths({"etc"})});
  const auto got = files->Locate("sub");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "pattern sub not found");
  EXPECT_TRUE(Is(got.error(), ErrNotFound()));
  EXPECT_TRUE(
      log->Has(logger::Level::Debug,
               fmt::format("Candidate '{0}' does not meet requirements: specified path '{0}' "
                           "is a directory",
                           tree.path("etc/sub"))));
  const auto bad = files->Locate("[");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "pattern [ not found");
  EXPECT_TRUE(log->Has(logger::Level::Debug, fmt::format("Checking pattern '{}/[' failed: syntax "
                                                         "error in pattern",
                                                         tree.path("etc"))));
}

TEST(FileLocator, LaterOptionOverridesEarlier) {
  const auto files = newFileLocator(
      {WithRoot("/a"), WithSearchPaths({"x", "y"}), WithRoot("/b"), WithSearchPaths({"z"})});
  EXPECT_EQ(files->Prefixes(), Paths{"/b/z"});
}

}  // namespace
}  // namespace vxu::lookup
