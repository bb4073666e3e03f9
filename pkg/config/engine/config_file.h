// Reading an engine's configuration file the way every engine package does: a directory is an
// error, a missing file means the engine's built-in defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/logger/logger.h"

namespace vxu::engine {

// Whether there is a file at `path`; when there is none, `missingMessage` is logged at info level.
// Fails with "config file is a directory" for a directory.
Result<bool> ConfigFileExists(const std::string& path, const logger::Interface& log,
                              std::string_view missingMessage);

// The whole content of the file at `path`, after logging "Loading config from <path>". A failed
// read is an error naming the path, which callers wrap.
Result<std::string> ReadConfigFile(const std::string& path, const logger::Interface& log);

// The content of the file at `path`, or nullopt when there is none (see ConfigFileExists); a
// failed read is "unable to read config: %v".
Result<std::optional<std::string>> ReadOptionalConfigFile(const std::string& path,
                                                          const logger::Interface& log,
                                                          std::string_view missingMessage);

}  // namespace vxu::engine
