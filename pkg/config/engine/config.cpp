#include "pkg/config/engine/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "internal/base/atomic_file.h"
#include "internal/base/system_error.h"

namespace vxu::engine {
namespace {

Result<int64_t> writeStdout(std::string_view output) {
  if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() ||
      std::fflush(stdout) != 0)
    return Fail(SystemError("write", "/dev/stdout", errno));
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return static_cast<int64_t>(output.size());
}

Result<int64_t> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0)
    return Fail(Errorf("unable to remove empty file: {}", SystemError("remove", path, errno)));
  return 0;
}

// Creates `dir` and its missing ancestors with mode 0755.
Result<> makeDirectories(const std::filesystem::path& dir) {
  std::error_code unknown;  // a path that cannot be examined counts as missing: mkdir says why
  if (dir.empty() || std::filesystem::is_directory(dir, unknown))
    return {};
  if (auto parent = makeDirectories(dir.parent_path()); !parent)
    return parent;
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    return Fail(SystemError("mkdir", dir.string(), errno));
  return {};
}

// A configuration file that is a symbolic link (into a managed tree, say) is updated where the
// link points, so that replacing the file does not replace the link.
std::string replacedFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec))
    return path;
  const auto target = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : target.string();
}

}  // namespace

Result<int64_t> Config::Write(std::string_view output) const {
  if (Path.empty())
    return writeStdout(output);
  if (output.empty())
    return removeFile(Path);

  const std::string target = replacedFile(Path);
  const auto dir = std::filesystem::path(target).parent_path();
  if (auto made = makeDirectories(dir); !made)
    return Fail(Errorf("unable to create directory {}: {}", dir.string(), made.error()));
  if (auto written = WriteFileAtomic(target, output, 0666); !written)
    return Fail(Errorf("unable to write {}: {}", target, written.error()));
  return static_cast<int64_t>(output.size());
}

}  // namespace vxu::engine
