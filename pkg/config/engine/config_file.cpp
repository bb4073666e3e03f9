#include "pkg/config/engine/config_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vxu::engine {

Result<bool> ConfigFileExists(const std::string& path, const logger::Interface& log,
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

Result<std::string> ReadConfigFile(const std::string& path, const logger::Interface& log) {
  log.Infof("Loading config from {}", path);
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return Fail(Errorf("open {}: {}", path, std::strerror(errno)));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad())
    return Fail(Errorf("read {}: {}", path, std::strerror(errno)));
  return content.str();
}

Result<std::optional<std::string>> ReadOptionalConfigFile(const std::string& path,
                                                          const logger::Interface& log,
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
