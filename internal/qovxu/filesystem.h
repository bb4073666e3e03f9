// The file-system seam through which device enumeration reads sysfs, so that a fixture or a
// simulated host can stand in for the real one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"

namespace vxu::qovxu {

// What Stat reports about one file (symbolic links followed).
struct FileInfo {
  std::string Name;  // the last element of the path
  mode_t Mode = 0;   // type and permission bits, as st_mode
  std::int64_t Size = 0;

  bool IsDir() const { return S_ISDIR(Mode); }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The paths matching a shell-style pattern, element by element in lexical order. No match is an
  // empty list; only a malformed pattern is an error.
  virtual Result<std::vector<std::string>> Glob(const std::string& pattern) const = 0;
  // The names in the directory `dir` other than "." and "..", in lexical order: what the pattern
  // "<dir>/*" matches, with the directory's name taken as it stands rather than as a pattern. A
  // directory that cannot be listed has none.
  virtual std::vector<std::string> List(const std::string& dir) const = 0;
  // The whole content of a regular file.
  virtual Result<std::string> ReadFile(const std::string& path) const = 0;
  virtual Result<FileInfo> Stat(const std::string& path) const = 0;
};

// The real host.
class DefaultFS final : public FileSystem {
 public:
  Result<std::vector<std::string>> Glob(const std::string& pattern) const override;
  std::vector<std::string> List(const std::string& dir) const override;
  Result<std::string> ReadFile(const std::string& path) const override;
  Result<FileInfo> Stat(const std::string& path) const override;
};

// What every caller in the system passes.
extern const std::shared_ptr<const FileSystem> DefaultFileSystem;

}  // namespace vxu::qovxu
