// The low-level runtime's logging flags, read from the shim's own command line so that the shim's
// messages go where the engine expects the runtime's messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"

namespace vxu::runtime {

struct LoggerFlags {
  std::string file;    // --log
  std::string format;  // --log-format
  bool debug = false;
  bool version = false;

  // Debug when the debug Flag is set; otherwise the named level, or info with the error
  // "invalid log-level '%v'" for a name that is not a level.
  std::pair<logger::Level, std::optional<Error>> getLevel(std::string_view name) const;
};

// Flags with any number of leading dashes; a value Flag takes the text after "=" or the next
// argument. The scan ends once all four flags have been seen.
LoggerFlags parseArgs(const std::vector<std::string>& args);

bool hasVersionFlag(const std::vector<std::string>& args);

}  // namespace vxu::runtime
