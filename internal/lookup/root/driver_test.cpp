/*
 * Checks which directories a driver's file locators would search, by reading their prefixes
 * instead of creating files. This covers the binding to the root, the splitting of configured
 * paths and the defaults taken from the environment.
 */
#include "internal/lookup/root/driver.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vxu::lookup::root {
namespace {

using Paths = std::vector<std::string>;

// The cast to a reference throws if the locator is of another kind, which fails the test instead
// of reading a null pointer.
Paths prefixesOf(const std::shared_ptr<const Locator>& locator) {
  return dynamic_cast<const FileLocator&>(*locator).Prefixes();
}

TEST(Driver, FilesAreBoundToTheDriverRoot) {
  const auto driver = New({.logger = nullptr, .Root = "/run/drv"});
  ASSERT_NE(driver->logger, nullptr);
  // The driver's root wins over a root among the caller's options.
  EXPECT_EQ(prefixesOf(driver->Files({.root = "/x", .searchPaths = {"/lib"}})),
            Paths{"/run/drv/lib"});
}

TEST(Driver, ConfigsUseNormalisedSearchPathsUnderSlash) {
  // The root is set on purpose: it must not appear in front of configured paths.
  const auto driver =
      New({.Root = "/run/drv", .configSearchPaths = {"/etc/a:/etc/b", "", "/etc/c"}});
  EXPECT_EQ(prefixesOf(driver->Configs()), (Paths{"/etc/a", "/etc/b", "/etc/c"}));
}

TEST(Driver, ConfigsDefaultToEtcAndDataDirectoriesUnderTheRoot) {
  // Built before the variable changes, so the two expectations also show that it is read when
  // Configs is called, not in New.
  const auto driver = New({.Root = "/run/drv"});
  ::setenv("XDG_DATA_DIRS", "/d1:/d2", 1);
  EXPECT_EQ(prefixesOf(driver->Configs()), (Paths{"/run/drv/etc", "/run/drv/d1", "/run/drv/d2"}));
  ::setenv("XDG_DATA_DIRS", "", 1);
  EXPECT_EQ(prefixesOf(driver->Configs()),
            (Paths{"/run/drv/etc", "/run/drv/usr/local/share", "/run/drv/usr/share"}));
  ::unsetenv("XDG_DATA_DIRS");
}

}  // namespace
}  // namespace vxu::lookup::root
