/*
 * Implements the file-system interface on the real host by forwarding to the shared lookup and
 * reading helpers, with stat called directly. It also defines the shared default instance.
 */
#include "internal/qovxu/filesystem.h"

#include <sys/stat.h>

#include <cerrno>

#include "internal/base/path.h"
#include "internal/base/read_file.h"
#include "internal/base/system_error.h"
#include "internal/lookup/glob.h"

namespace vxu::qovxu {

Result<std::vector<std::string>> DefaultFS::Glob(const std::string& pattern) const {
  return lookup::Glob(pattern);
}

// Through lookup's directory reader: matching "*" against each name cost a device's enumeration
// more than reading its directory.
std::vector<std::string> DefaultFS::List(const std::string& dir) const {
  return lookup::DirectoryNames(dir);
}

Result<std::string> DefaultFS::ReadFile(const std::string& path) const {
  return ReadRegularFile(path);
}

Result<FileInfo> DefaultFS::Stat(const std::string& path) const {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return Fail(SystemError("stat", path, errno));
  return FileInfo{BasePath(path), status.st_mode, status.st_size};
}

// This is set during static initialisation, so initialisers of globals in other source files must
// not rely on it.
const std::shared_ptr<const FileSystem> DefaultFileSystem = std::make_shared<DefaultFS>();

}  // namespace vxu::qovxu
