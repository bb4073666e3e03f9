/*
 * Checks a driver's library search against real files, once with search paths and once with the
 * defaults below its root. One library lies under the root and the other outside it, so each
 * lookup shows which place was searched.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/logger/recorder.h"
#include "internal/lookup/root/driver.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::lookup::root {
namespace {

using Paths = std::vector<std::string>;

// Locators return resolved paths, so the expected ones are resolved as well.
std::string canonical(const std::string& path) {
  return std::filesystem::canonical(path).string();
}

TEST(DriverLibraries, SearchesNormalisedPathsOnTheHostOrTheDefaultsUnderRoot) {
  testsupport::TempTree tree;
  tree.WriteFile("drv/usr/lib64/libdrv.so.1", "x");
  tree.WriteFile("extra/b/libextra.so.1", "x");
  const auto log = std::make_shared<logger::Recorder>();

  // The directory extra/a is never created; the search must pass over it and still find the
  // library in extra/b.
  const auto withPaths =
      New({.logger = log,
           .Root = tree.Path("drv"),
           .librarySearchPaths = {tree.Path("extra/a") + ":" + tree.Path("extra/b"), ""}});
  EXPECT_EQ(withPaths->Libraries()->Locate("libextra.so.1").value(),
            Paths{canonical(tree.Path("extra/b/libextra.so.1"))});
  // Lies in a default directory below the root, which search paths switch off.
  EXPECT_FALSE(withPaths->Libraries()->Locate("libdrv.so.1"));

  const auto underRoot = New({.logger = log, .Root = tree.Path("drv")});
  EXPECT_EQ(underRoot->Libraries()->Locate("libdrv.so.1").value(),
            Paths{canonical(tree.Path("drv/usr/lib64/libdrv.so.1"))});
  // The tree holds no cache file, and this is reported as a warning while the directory search
  // succeeds.
  EXPECT_TRUE(log->Has(logger::Level::Warn, "Could not find ld.so.cache at " +
                                                tree.Path("drv/etc/ld.so.cache") +
                                                "; creating empty cache"));
}

}  // namespace
}  // namespace vxu::lookup::root
