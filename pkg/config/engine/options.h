// The construction options every engine package takes: the logger and the engine's file.
#pragma once

#include <memory>
#include <string>

#include "internal/logger/levelled.h"
#include "internal/logger/logger.h"

namespace vxu::engine {

struct Options {
  std::shared_ptr<const logger::Logger> logger = logger::Default();
  // The engine's file; what "" means is the engine package's own.
  std::string path;
};

}  // namespace vxu::engine
