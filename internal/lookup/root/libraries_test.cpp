#include <gtest/gtest.h>

#include <filesystem>

#include "internal/logger/recorder.h"
#include "internal/lookup/root/driver.h"
#include "internal/lookup/testing_dir.h"

namespace vxu::lookup::root {
namespace {

using Paths = std::vector<std::string>;

std::string canonical(const std::string& path) {
  return std::filesystem::canonical(path).string();
}

TEST(DriverLibraries, SearchesNormalisedPathsOnTheHostOrTheDefaultsUnderRoot) {
  testing::TempTree tree;
  tree.file("drv/usr/lib64/libdrv.so.1");
  tree.file("extra/b/libextra.so.1");
  const auto log = std::make_shared<logger::Recorder>();

  const auto withPaths =
      New({WithLogger(log), WithDriverRoot(tree.path("drv")),
           WithLibrarySearchPaths({tree.path("extra/a") + ":" + tree.path("extra/b"), ""})});
  EXPECT_EQ(withPaths->Libraries()->Locate("libextra.so.1").value(),
            Paths{canonical(tree.path("extra/b/libextra.so.1"))});
  EXPECT_FALSE(withPaths->Libraries()->Locate("libdrv.so.1"));

  const auto underRoot = New({WithLogger(log), WithDriverRoot(tree.path("drv"))});
  EXPECT_EQ(underRoot->Libraries()->Locate("libdrv.so.1").value(),
            Paths{canonical(tree.path("drv/usr/lib64/libdrv.so.1"))});
  EXPECT_TRUE(log->Has(logger::Level::Warn, "Could not find ld.so.cache at " +
                                                tree.path("drv/etc/ld.so.cache") +
                                                "; creating empty cache"));
}

}  // namespace
}  // namespace vxu::lookup::root
