#include "internal/lookup/library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/ldcache/testing_cache.h"
#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::lookup {
namespace {

using Paths = std::vector<std::string>;
using ldcache::testing::CacheFile;

// Expected paths are resolved too, because the temporary directory may itself be reached through a
// link. Throws if the path does not exist.
std::string canonical(const std::string& path) {
  return std::filesystem::canonical(path).string();
}

class LibraryLocator : public ::testing::Test {
 protected:
  void writeCache(const std::string& bytes) const { tree.WriteFile("etc/ld.so.cache", bytes); }
  // libdir.so.1 lies in a default library directory; libcached.so.1 only the cache knows.
  void hostWithCache() const {
    // This library is also listed in the cache, so leaving it unfound takes a search that uses
    // neither source.
    tree.WriteFile("usr/lib64/libdir.so.1", "x");
    tree.WriteFile("opt/custom/libcached.so.1.0", "x");
    tree.Symlink("opt/custom/libcached.so.1", "libcached.so.1.0");
    writeCache(CacheFile()
                   .Add(0x0303, "libcached.so.1", "/opt/custom/libcached.so.1")
                   .Add(0x0303, "libdir.so.1", "/usr/lib64/libdir.so.1")
                   .Bytes());
  }
  bool logged(const std::string& prefix) const {
    for (const auto& entry : log->Entries()) {
      if (entry.message.starts_with(prefix))
        return true;
    }
    return false;
  }

  testsupport::TempTree tree;
  std::shared_ptr<logger::Recorder> log = std::make_shared<logger::Recorder>();
};

TEST_F(LibraryLocator, SymlinkLocatorReturnsEachFinalTargetOnce) {
  // Four names end at this one file: the file itself, a two-step chain through libfoo.so.1, and a
  // link holding an absolute path.
  const std::string real = tree.WriteFile("lib/libfoo.so.1.2.3", "x");
  tree.Symlink("lib/libfoo.so.1", "libfoo.so.1.2.3");
  tree.Symlink("lib/libfoo.so", "libfoo.so.1");
  tree.Symlink("lib/libfoo.so.abs", real);
  tree.Symlink("lib64", "lib");
  tree.WriteFile("lib/libfoo.so.zz", "x");
  // The search directory is itself a link, so results must come back under lib, not lib64. The
  // pattern matches five names, which shrink to two files.
  const SymlinkLocator locator({.logger = log, .root = tree.Root(), .searchPaths = {"/lib64"}});
  EXPECT_EQ(locator.Locate("libfoo.so*").value(),
            (Paths{canonical(real), canonical(tree.Path("lib/libfoo.so.zz"))}));

  auto missing = locator.Locate("libnone.so");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(Is(missing.error(), ErrNotFound()));
}

TEST_F(LibraryLocator, SymlinkCycleEndsWithResolveError) {
  tree.Symlink("lib/loop.so", "loop2.so");
  tree.Symlink("lib/loop2.so", "loop.so");
  // The filter accepts everything, so the looping link is not turned away by the default file
  // check and reaches the resolve step, whose error is tested here.
  const SymlinkLocator locator({.logger = log,
                                .root = tree.Root(),
                                .searchPaths = {"/lib"},
                                .filter = [](const std::string&) -> Result<> { return {}; }});
  auto got = locator.Locate("loop.so");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Text().starts_with("failed to resolve link: ")) << got.error().Text();
}

TEST_F(LibraryLocator, LinkerCacheLocatorReturnsOnly64BitLibraries) {
  tree.WriteFile("usr/lib32/libx.so.1", "x");
  tree.WriteFile("usr/lib64/libx.so.1", "x");
  tree.WriteFile("usr/lib32/liby.so.1", "x");
  writeCache(CacheFile()
                 .Add(0x0003, "libx.so.1", "/usr/lib32/libx.so.1")
                 .Add(0x0303, "libx.so.1", "/usr/lib64/libx.so.1")
                 .Add(0x0003, "liby.so.1", "/usr/lib32/liby.so.1")
                 .Bytes());
  const auto locator = NewLdcacheLocator({.logger = log, .root = tree.Root()});
  ASSERT_NE(locator, nullptr);

  EXPECT_EQ(locator->Locate("libx.so").value(), Paths{tree.Path("usr/lib64/libx.so.1")});
  EXPECT_TRUE(log->Has(logger::Level::Warn, "Ignoring 32-bit libraries for libx.so: [" +
                                                tree.Path("usr/lib32/libx.so.1") + "]"));
  auto only32 = locator->Locate("liby.so");
  ASSERT_FALSE(only32);
  EXPECT_EQ(only32.error().Text(), "64-bit library liby.so: not found");
  EXPECT_TRUE(Is(only32.error(), ErrNotFound()));
}

TEST_F(LibraryLocator, SearchesDefaultDirectoriesThenTheCache) {
  hostWithCache();
  const auto locator = NewLibraryLocator({.logger = log, .root = tree.Root()});
  EXPECT_EQ(locator->Locate("libdir.so.1").value(),
            Paths{canonical(tree.Path("usr/lib64/libdir.so.1"))});
  // The cache lists the link libcached.so.1, yet the file behind it is expected, still spelled
  // with the tree's root as given.
  EXPECT_EQ(locator->Locate("libcached.so").value(),
            Paths{tree.Path("opt/custom/libcached.so.1.0")});

  auto none = locator->Locate("libnone.so");
  ASSERT_FALSE(none);
  // When both members fail, their errors are joined by a newline, directories first.
  EXPECT_EQ(none.error().Text(),
            "pattern libnone.so not found\n64-bit library libnone.so: not found");
}

TEST_F(LibraryLocator, MissingOrCorruptCacheLeavesTheDirectories) {
  tree.WriteFile("usr/lib64/libdir.so.1", "x");
  tree.WriteFile("opt/custom/libcached.so.1", "x");
  // The first round has no cache file, the second one of 64 meaningless bytes.
  for (const bool corrupt : {false, true}) {
    if (corrupt)
      writeCache(std::string(64, 'z'));
    // Built anew in each round, because the cache is loaded when the locator is made.
    const auto locator = NewLibraryLocator({.logger = log, .root = tree.Root()});
    EXPECT_EQ(locator->Locate("libdir.so.1").value(),
              Paths{canonical(tree.Path("usr/lib64/libdir.so.1"))});
    EXPECT_FALSE(locator->Locate("libcached.so"));
  }
  int warnings = 0;
  for (const auto& entry : log->Entries())
    warnings += entry.message == "Failed to load ldcache: invalid ld.so.cache file";
  // The log spans both rounds, so a count of one shows that only the corrupt cache gives this
  // warning; a missing file does not.
  EXPECT_EQ(warnings, 1);
}

TEST_F(LibraryLocator, SearchPathsIgnoreRootAndCache) {
  hostWithCache();
  tree.WriteFile("opt/custom/libcached.so.2", "x");
  // The filter rejects everything and the count is 1, so finding two files shows that neither
  // setting is applied along with search paths. The path is already a full host path, so prefixing
  // the root would miss it.
  const auto locator =
      NewLibraryLocator({.logger = log,
                         .root = tree.Root(),
                         .searchPaths = {tree.Path("opt/custom")},
                         .filter = [](const std::string&) -> Result<> { return Fail(Error("no")); },
                         .count = 1});
  EXPECT_EQ(locator->Locate("libcached.so*").value(),
            (Paths{canonical(tree.Path("opt/custom/libcached.so.1.0")),
                   canonical(tree.Path("opt/custom/libcached.so.2"))}));
  // Present in a default directory and in the cache, and still not found: search paths replace
  // both.
  EXPECT_FALSE(locator->Locate("libdir.so.1"));
  EXPECT_FALSE(logged("Opening ld.conf at"));
}

}  // namespace
}  // namespace vxu::lookup
