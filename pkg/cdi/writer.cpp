/*
 * Validates a specification, creates the directories above the target, encodes the content and
 * hands it to the atomic file writer. Validation comes first so that an invalid specification
 * leaves the disk untouched. A failure after that can leave newly made directories behind.
 */
#include "pkg/cdi/writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "internal/base/atomic_file.h"
#include "internal/base/gofmt.h"
#include "internal/base/system_error.h"
#include "pkg/cdi/codec.h"
#include "pkg/cdi/validate.h"

namespace vxu::cdi {
namespace {

Result<> makeDirectories(const std::filesystem::path& dir) {
  // A bare file name has no parent path and goes into the current directory.
  if (dir.empty())
    return {};
  struct stat st {};
  // `stat` follows symbolic links, so a link to a directory is accepted.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return {};
    return Fail(Errorf("{} is not a directory", Quote(dir.string())));
  }
  // The root is its own parent, and the second test ends the recursion there.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto parent = makeDirectories(dir.parent_path()); !parent)
      return parent;
  }
  if (::mkdir(dir.c_str(), 0755) != 0) {
    const int err = errno;
    // Another process may have created the directory since the `stat` above.
    if (err != EEXIST)
      return Fail(SystemError("failed to create directory", Quote(dir.string()), err));
  }
  return {};
}

}  // namespace

Result<> WriteSpecFile(const Spec& spec, const std::string& path) {
  if (auto valid = ValidateSpec(spec); !valid) {
    // Kept as written: `cdi generate` logs it, and scripts match it.
    return Fail(Errorf("refusing to write invalid CDI spec {}: {}", Quote(path), valid.error()));
  }
  const std::filesystem::path target(path);
  if (auto made = makeDirectories(target.parent_path()); !made) {
    return Fail(Errorf("failed to write CDI spec {}: {}", Quote(path), made.error()));
  }
  const std::string content = EncodeSpec(spec, EncodingOf(target.filename().string()));
  if (auto written = WriteFileAtomic(path, content, 0644); !written) {
    return Fail(Errorf("failed to write CDI spec {}: {}", Quote(path), written.error()));
  }
  return {};
}

}  // namespace vxu::cdi
