/*
 * Turns one driver's settings into locator options and hands them to the file or library locator.
 * Search paths that may join several directories with ":" are flattened first. Files and libraries
 * are looked up below the driver's root, while explicitly configured configuration directories are
 * searched from "/".
 */
#include "internal/lookup/root/driver.h"

#include <algorithm>
#include <cstdlib>

#include "internal/base/path.h"
#include "internal/logger/levelled.h"
#include "internal/lookup/library.h"

namespace vxu::lookup::root {
namespace {

std::vector<std::string> dataDirectories() {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  if (dirs == nullptr || *dirs == '\0')
    return {"/usr/local/share", "/usr/share"};
  return SplitList(dirs);
}

// Every element split at ":", pieces in order; an empty element contributes nothing.
std::vector<std::string> normalizeSearchPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> normalized;
  for (const auto& element : paths)
    std::ranges::copy(SplitList(element), std::back_inserter(normalized));
  return normalized;
}

}  // namespace

std::shared_ptr<const Locator> Driver::Files(LocatorOptions options) const {
  // Set after the caller's options arrive, so a logger or root given there is overwritten; search
  // paths, filter and count pass through.
  options.logger = logger;
  options.root = Root;
  return NewFileLocator(std::move(options));
}

std::shared_ptr<const Locator> Driver::Configs() const {
  return NewFileLocator(configSearchOptions());
}

std::shared_ptr<const Locator> Driver::Libraries() const {
  return NewLibraryLocator(
      {.logger = logger, .root = Root, .searchPaths = normalizeSearchPaths(librarySearchPaths)});
}

LocatorOptions Driver::configSearchOptions() const {
  if (!configSearchPaths.empty()) {
    return {.logger = logger, .root = "/", .searchPaths = normalizeSearchPaths(configSearchPaths)};
  }
  // With Root "/run/drv" and XDG_DATA_DIRS unset, the search paths are /etc, /usr/local/share and
  // /usr/share, each below /run/drv.
  std::vector<std::string> paths{"/etc"};
  std::ranges::copy(dataDirectories(), std::back_inserter(paths));
  return {.logger = logger, .root = Root, .searchPaths = std::move(paths)};
}

std::shared_ptr<const Driver> New(Driver driver) {
  if (!driver.logger)
    driver.logger = logger::Default();
  return std::make_shared<const Driver>(std::move(driver));
}

}  // namespace vxu::lookup::root
