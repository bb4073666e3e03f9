// Reading an engine's configuration file the way every engine package does: a directory is an
// error, a missing file means the engine's built-in defaults.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/logger/logger.h"
#include "pkg/config/engine/options.h"

namespace vxu::engine {

// Whether there is a file at `path`; when there is none, `missingMessage` is logged at info level.
// Fails with "config file is a directory" for a directory.
Result<bool> ConfigFileExists(const std::string& path, const logger::Logger& log,
                              std::string_view missingMessage);

// The whole content of the file at `path`, after logging "Loading config from <path>". A failed
// read is an error naming the path, which callers wrap.
Result<std::string> ReadConfigFile(const std::string& path, const logger::Logger& log);

// The content of the file at `path`, or nullopt when there is none (see ConfigFileExists); a
// failed read is "unable to read config: %v".
Result<std::optional<std::string>> ReadOptionalConfigFile(const std::string& path,
                                                          const logger::Logger& log,
                                                          std::string_view missingMessage);

// The configuration of the file the options name, made by `parse` (content -> Result<Config>);
// an empty configuration without a path or without a file.
template <typename Config, typename Parse>
Result<std::shared_ptr<Config>> LoadOptionalConfig(const Options& options,
                                                   std::string_view missingMessage, Parse&& parse) {
  if (options.path.empty())
    return std::make_shared<Config>();
  auto content = ReadOptionalConfigFile(options.path, *options.logger, missingMessage);
  if (!content)
    return Fail(content.error());
  if (!*content)
    return std::make_shared<Config>();
  auto config = parse(**content);
  if (!config)
    return Fail(config.error());
  return std::make_shared<Config>(std::move(*config));
}

}  // namespace vxu::engine
