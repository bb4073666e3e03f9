// One driver installation: the root under which its files live and the directories in which its
// libraries and configuration files are searched. It hands out locators bound to that root.
// Made with designated initialisers: `New({.logger = log, .Root = "/run/drv"})`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/logger/levelled.h"
#include "internal/logger/logger.h"
#include "internal/lookup/file.h"

namespace vxu::lookup::root {

struct Driver {
  // A file locator: the caller's options with the driver's logger and root.
  std::shared_ptr<const Locator> Files(LocatorOptions options = {}) const;
  // A file locator over the configuration search paths (see configSearchOptions).
  std::shared_ptr<const Locator> Configs() const;
  // The library locator over the library search paths, or over the default library directories
  // and the linker cache below the root when there are none.
  std::shared_ptr<const Locator> Libraries() const;

  // A null logger also means the default one.
  std::shared_ptr<const logger::Logger> logger = logger::Default();
  std::string Root;
  // Each element may hold several directories separated by ":".
  std::vector<std::string> librarySearchPaths;
  std::vector<std::string> configSearchPaths;

 private:
  LocatorOptions configSearchOptions() const;
};

// The driver as given, shared; a null logger is replaced by the default one.
std::shared_ptr<const Driver> New(Driver driver = {});

}  // namespace vxu::lookup::root
