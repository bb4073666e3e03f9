// The settings from which file-based locators are made, filled with designated initialisers:
// `NewDirectoryLocator({.logger = log, .root = root, .searchPaths = {"/opt"}})`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/levelled.h"
#include "internal/logger/logger.h"
#include "internal/lookup/filters.h"

namespace vxu::lookup {

// A check a candidate path must pass; no error accepts it.
using Filter = std::function<Result<>(const std::string& path)>;

struct LocatorOptions {
  // A null logger also means the default one.
  std::shared_ptr<const logger::Logger> logger = logger::Default();
  std::string root;
  // Each is searched under `root`, duplicates once; none means `root` itself.
  std::vector<std::string> searchPaths;
  Filter filter = AssertFile;
  // Stop after this many accepted candidates; 0 or less means no limit.
  int count = 0;
};

}  // namespace vxu::lookup
