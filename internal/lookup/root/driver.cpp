#include "internal/lookup/root/driver.h"

#include <algorithm>
#include <cstdlib>

#include "internal/logger/levelled.h"
#include "internal/lookup/library.h"
#include "internal/lookup/path.h"

namespace vxu::lookup::root {
namespace {

std::vector<std::string> dataDirectories() {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  if (dirs == nullptr || *dirs == '\0')
    return {"/usr/local/share", "/usr/share"};
  return SplitList(dirs);
}

}  // namespace

std::shared_ptr<const Locator> Driver::Files(std::vector<lookup::Option> opts) const {
  opts.push_back(lookup::WithLogger(logger));
  opts.push_back(lookup::WithRoot(Root));
  return newFileLocator(opts);
}

std::shared_ptr<const Locator> Driver::Configs() const {
  return newFileLocator(configSearchOptions());
}

std::shared_ptr<const Locator> Driver::Libraries() const {
  return NewLibraryLocator({lookup::WithLogger(logger), lookup::WithRoot(Root),
                            lookup::WithSearchPaths(normalizeSearchPaths(librarySearchPaths))});
}

std::vector<lookup::Option> Driver::configSearchOptions() const {
  if (!configSearchPaths.empty()) {
    return {lookup::WithLogger(logger), lookup::WithRoot("/"),
            lookup::WithSearchPaths(normalizeSearchPaths(configSearchPaths))};
  }
  std::vector<std::string> paths{"/etc"};
  std::ranges::copy(dataDirectories(), std::back_inserter(paths));
  return {lookup::WithLogger(logger), lookup::WithRoot(Root),
          lookup::WithSearchPaths(std::move(paths))};
}

Option WithLogger(std::shared_ptr<const logger::Logger> logger) {
  return [logger = std::move(logger)](Driver& d) { d.logger = logger; };
}

Option WithDriverRoot(std::string root) {
  return [root = std::move(root)](Driver& d) { d.Root = root; };
}

Option WithLibrarySearchPaths(std::vector<std::string> paths) {
  return [paths = std::move(paths)](Driver& d) { d.librarySearchPaths = paths; };
}

Option WithConfigSearchPaths(std::vector<std::string> paths) {
  return [paths = std::move(paths)](Driver& d) { d.configSearchPaths = paths; };
}

std::shared_ptr<const Driver> New(const std::vector<Option>& opts) {
  auto driver = std::make_shared<Driver>();
  for (const auto& opt : opts)
    opt(*driver);
  if (!driver->logger)
    driver->logger = logger::Default();
  return driver;
}

std::vector<std::string> normalizeSearchPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> normalized;
  for (const auto& element : paths)
    std::ranges::copy(SplitList(element), std::back_inserter(normalized));
  return normalized;
}

}  // namespace vxu::lookup::root
