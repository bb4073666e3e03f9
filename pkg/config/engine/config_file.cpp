#include "pkg/config/engine/config_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "internal/base/read_file.h"

namespace vxu::engine {

Result<bool> ConfigFileExists(const std::string& path, const logger::Logger& log,
                              std::string_view missingMessage) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode))
      return Fail(Error("config file is a directory"));
    return true;
  }
  if (errno != ENOENT)
    return true;  // reading it reports why it cannot be examined
  log.Info(missingMessage);
  return false;
}

Result<std::string> ReadConfigFile(const std::string& path, const logger::Logger& log) {
  log.Infof("Loading config from {}", path);
  // Only a regular file of bounded size: a FIFO or a device named like the engine's file would
  // make the command wait or read without end.
  return ReadRegularFile(path);
}

Result<std::optional<std::string>> ReadOptionalConfigFile(const std::string& path,
                                                          const logger::Logger& log,
                                                          std::string_view missingMessage) {
  auto exists = ConfigFileExists(path, log, missingMessage);
  if (!exists)
    return Fail(exists.error());
  if (!*exists)
    return std::nullopt;
  auto content = ReadConfigFile(path, log);
  if (!content)
    return Fail(Errorf("unable to read config: {}", content.error()));
  return *content;
}

}  // namespace vxu::engine
