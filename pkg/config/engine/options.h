// The construction options every engine package takes: the logger and the engine's file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/logger/logger.h"

namespace vxu::engine {

struct builder {
  std::shared_ptr<const logger::Logger> logger;
  std::string path;
};

using Option = std::function<void(builder&)>;

// The logger defaults to the process-wide default logger.
Option WithLogger(std::shared_ptr<const logger::Logger> log);
Option WithPath(std::string path);

// The options applied in order, then the defaults filled in.
builder Build(const std::vector<Option>& opts);

}  // namespace vxu::engine
