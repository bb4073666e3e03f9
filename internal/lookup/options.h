// The settings from which file-based locators are made, and the options that edit them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"

namespace vxu::lookup {

// A check a candidate path must pass; no error accepts it.
using Filter = std::function<Result<>(const std::string& path)>;

struct builder {
  std::shared_ptr<const logger::Logger> logger;
  std::string root;
  std::vector<std::string> searchPaths;
  Filter filter;
  // Stop after this many accepted candidates; 0 or less means no limit.
  int count = 0;
};

using Option = std::function<void(builder&)>;

Option WithLogger(std::shared_ptr<const logger::Logger> logger);
Option WithRoot(std::string root);
// Replaces the search paths given by earlier options.
Option WithSearchPaths(std::vector<std::string> paths);
Option WithFilter(Filter filter);
Option WithCount(int count);

}  // namespace vxu::lookup
