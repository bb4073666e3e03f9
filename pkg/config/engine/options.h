// The construction options every engine package takes: the logger, the engine's file and where
// notices for the user go.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/logger/levelled.h"
#include "internal/logger/logger.h"

namespace vxu::engine {

// Receives each line an engine package has for the user rather than for the log (one line, no
// line break); the program decides where it goes.
using NoticeSink = std::function<void(std::string_view line)>;

struct Options {
  std::shared_ptr<const logger::Logger> logger = logger::Default();
  // The engine's file; what "" means is the engine package's own.
  std::string path;
  // Absent: notices are dropped.
  NoticeSink notice;
};

}  // namespace vxu::engine
