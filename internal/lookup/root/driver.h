// One driver installation: the root under which its files live and the directories in which its
// libraries and configuration files are searched. It hands out locators bound to that root.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/lookup/file.h"

namespace vxu::lookup::root {

class Driver;
using Option = std::function<void(Driver&)>;

class Driver {
 public:
  // A file locator: the caller's options, then the driver's logger and root.
  std::shared_ptr<const Locator> Files(std::vector<lookup::Option> opts = {}) const;
  // A file locator over the configuration search paths (see configSearchOptions).
  std::shared_ptr<const Locator> Configs() const;
  // The library locator over the library search paths, or over the default library directories
  // and the linker cache below the root when there are none.
  std::shared_ptr<const Locator> Libraries() const;

  std::shared_ptr<const logger::Logger> logger;
  std::string Root;
  // Each element may hold several directories separated by ":".
  std::vector<std::string> librarySearchPaths;
  std::vector<std::string> configSearchPaths;

 private:
  std::vector<lookup::Option> configSearchOptions() const;
};

Option WithLogger(std::shared_ptr<const logger::Logger> logger);
Option WithDriverRoot(std::string root);
Option WithLibrarySearchPaths(std::vector<std::string> paths);
Option WithConfigSearchPaths(std::vector<std::string> paths);

// The default logger is filled in when no option sets one; nothing else has a default.
std::shared_ptr<const Driver> New(const std::vector<Option>& opts = {});

// Every element split at ":", pieces in order; an empty element contributes nothing.
std::vector<std::string> normalizeSearchPaths(const std::vector<std::string>& paths);

}  // namespace vxu::lookup::root
