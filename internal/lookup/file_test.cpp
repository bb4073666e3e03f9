/*
 * Checks what the locator factories build, either by reading the computed prefixes or by running
 * Locate on temporary trees and the host's /dev/null. Results are compared as whole lists, which
 * pins order and duplicates as well as content. Where the debug lines matter, a Recorder stands in
 * as the logger and is queried afterwards.
 */
#include "internal/lookup/file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "internal/logger/recorder.h"
#include "internal/lookup/filters.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::lookup {
namespace {

using Paths = std::vector<std::string>;

std::vector<std::string> prefixesOf(const std::shared_ptr<const Locator>& locator) {
  // The factories may return the base type, which is why this casts. The reference form throws if
  // the object is not a FileLocator, so the test fails instead of using a null pointer.
  return dynamic_cast<const FileLocator&>(*locator).Prefixes();
}

TEST(CharDeviceLocator, SearchesRootAndDevWhateverTheOptions) {
  EXPECT_EQ(prefixesOf(NewCharDeviceLocator({.root = "/"})), (Paths{"/", "/dev"}));
  EXPECT_EQ(prefixesOf(NewCharDeviceLocator({.root = "/run/drv", .searchPaths = {"/x"}})),
            (Paths{"/run/drv", "/run/drv/dev"}));
  const auto devices = NewCharDeviceLocator({.root = "/"});
  // Each name hits under one prefix only: "/dev/null" under "/" (the other gives /dev/dev/null)
  // and "null" under "/dev".
  for (const char* name : {"/dev/null", "null"}) {
    const auto got = devices->Locate(name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, Paths{"/dev/null"}) << name;
  }
}

TEST(CharDeviceLocator, RejectsFilesAndLinksAPatternMatches) {
  testsupport::TempTree tree;
  tree.WriteFile("dev/node-file", "x");
  // The link leads to a real character device, so rejecting it shows that the check judges the
  // link itself and not its target.
  tree.Symlink("dev/node-link", "/dev/null");
  const auto devices = NewCharDeviceLocator({.root = tree.Root()});
  // Found through the "/dev" prefix with a wildcard; the next line reaches the link through the
  // root prefix by its plain name.
  EXPECT_FALSE(devices->Locate("node-*"));
  EXPECT_FALSE(devices->Locate("dev/node-link"));
}

TEST(DirectoryLocator, FilterIsAlwaysAssertDirectory) {
  testsupport::TempTree tree;
  tree.WriteFile("opt/plain", "x");
  tree.MakeDir("opt/sub");
  tree.Symlink("opt/sub-link", tree.Path("opt/sub"));
  // The filter given here accepts everything, so opt/plain would be in the result if it were used.
  // Unlike the device check, this one follows links, so sub-link passes.
  const auto dirs = NewDirectoryLocator(
      {.root = tree.Root(), .filter = [](const std::string&) -> Result<> { return {}; }});
  EXPECT_EQ(dirs->Locate("opt/*").value(),
            (Paths{tree.Path("opt/sub"), tree.Path("opt/sub-link")}));
}

TEST(FileLocator, WithoutRootOrSearchPathsSearchesThePatternItself) {
  testsupport::TempTree tree;
  tree.WriteFile("here", "x");
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(tree.Root());
  const auto got = NewFileLocator()->Locate("here");
  // The working directory belongs to the whole process. It is restored before any assertion, since
  // a failing ASSERT returns early and would leave later tests in a deleted directory.
  std::filesystem::current_path(previous);
  // With no search paths the root alone becomes the prefix, here the empty string, so the pattern
  // is resolved against the working directory.
  EXPECT_EQ(NewFileLocator()->Prefixes(), Paths{""});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, Paths{"here"});
}

TEST(FileLocator, DuplicateSearchPathsGiveOnePrefixButTwoRoutesGiveTwoResults) {
  testsupport::TempTree tree;
  tree.WriteFile("lib/x.conf", "x");
  tree.Symlink("lib64", "lib");
  // Duplicates are recognised by their text: the second "lib" is dropped, but "lib64" stays
  // although it links to the same directory, so one file is found under two paths.
  const auto files = NewFileLocator({.root = tree.Root(), .searchPaths = {"lib", "lib", "lib64"}});
  EXPECT_EQ(files->Prefixes(), (Paths{tree.Path("lib"), tree.Path("lib64")}));
  EXPECT_EQ(files->Locate("x.conf").value(),
            (Paths{tree.Path("lib/x.conf"), tree.Path("lib64/x.conf")}));
}

TEST(FileLocator, CountStopsTheWholeSearch) {
  testsupport::TempTree tree;
  tree.WriteFile("opt/a", "x");
  tree.WriteFile("opt/b", "x");
  tree.WriteFile("other/a", "x");
  auto log = std::make_shared<logger::Recorder>();
  const auto files = NewFileLocator(
      {.logger = log, .root = tree.Root(), .searchPaths = {"opt", "other"}, .count = 1});
  // opt/a fills the count, so neither opt/b in the same directory nor anything under "other" is
  // returned.
  EXPECT_EQ(files->Locate("*").value(), Paths{tree.Path("opt/a")});
  EXPECT_TRUE(log->Has(logger::Level::Debug, "Found 1 candidates; ignoring further candidates"));
  EXPECT_TRUE(log->Has(logger::Level::Debug, fmt::format("Locating \"*\" in [{} {}]",
                                                         tree.Path("opt"), tree.Path("other"))));
}

TEST(FileLocator, RejectedCandidatesAndBadPatternsAreSkippedThenNotFound) {
  testsupport::TempTree tree;
  tree.MakeDir("etc/sub");
  auto log = std::make_shared<logger::Recorder>();
  const auto files = NewFileLocator({.logger = log, .root = tree.Root(), .searchPaths = {"etc"}});
  const auto got = files->Locate("sub");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "pattern sub not found");
  // The wrapped error still matches the sentinel, so callers can test for it without comparing
  // text.
  EXPECT_TRUE(Is(got.error(), ErrNotFound()));
  EXPECT_TRUE(
      log->Has(logger::Level::Debug,
               fmt::format("Candidate '{0}' does not meet requirements: specified path '{0}' "
                           "is a directory",
                           tree.Path("etc/sub"))));
  // An unclosed bracket is a syntax error for the glob, but Locate only logs it and goes on to the
  // next prefix; the caller sees an ordinary "not found".
  const auto bad = files->Locate("[");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "pattern [ not found");
  EXPECT_TRUE(log->Has(logger::Level::Debug, fmt::format("Checking pattern '{}/[' failed: syntax "
                                                         "error in pattern",
                                                         tree.Path("etc"))));
}

TEST(FileLocator, SearchPathsJoinUnderTheRootInOrder) {
  // A leading slash does not escape the root, a trailing one is removed, and an empty path stands
  // for the root itself.
  EXPECT_EQ(NewFileLocator({.root = "/b", .searchPaths = {"z", "/y/", ""}})->Prefixes(),
            (Paths{"/b/z", "/b/y", "/b"}));
}

TEST(FileLocator, NullLoggerAndEmptyFilterMeanTheDefaults) {
  testsupport::TempTree tree;
  tree.WriteFile("etc/x.conf", "x");
  tree.MakeDir("etc/sub");
  const auto files = NewFileLocator(
      {.logger = nullptr, .root = tree.Root(), .searchPaths = {"etc"}, .filter = nullptr});
  // Locate dereferences the logger and calls the filter without checking either, so the
  // constructor has to replace both. The default filter, AssertFile, is what leaves out etc/sub.
  EXPECT_EQ(files->Locate("*").value(), Paths{tree.Path("etc/x.conf")});
}

}  // namespace
}  // namespace vxu::lookup
