// The construction options every engine package takes: the logger and the engine's file.
#pragma once

#include <memory>
#include <string>

#include "internal/logger/logger.h"

namespace vxu::engine {

struct Options {
  // Null means the process-wide default logger.
  std::shared_ptr<const logger::Logger> logger;
  std::string path;

  // `logger`, or the default logger when none was given.
  const logger::Logger& Logger() const;
};

}  // namespace vxu::engine
