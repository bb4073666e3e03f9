#include "internal/oci/spec_file.h"

#include <fcntl.h>

#include <cerrno>

#include "internal/base/atomic_file.h"
#include "internal/base/path.h"
#include "internal/base/read_file.h"
#include "internal/base/system_error.h"

namespace vxu::oci {

Result<BundleSpecFile> OpenBundleSpecFile(const std::string& path) {
  BundleSpecFile opened;
  // The bundle directory is the engine's; only the entry inside it could be swapped for a link.
  opened.dir.Reset(::open(DirPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.dir.Valid())
    return Fail(SystemError("open", path, errno));
  // Not blocking on a FIFO: a reader refuses anything but a regular file.
  opened.file.Reset(::openat(opened.dir.Get(), BasePath(path).c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!opened.file.Valid() && errno == ELOOP)
    return Fail(Errorf("open {}: is a symbolic link, which is not followed in a bundle", path));
  if (!opened.file.Valid())
    return Fail(SystemError("open", path, errno));
  return opened;
}

Result<> FileSpec::open() {
  auto opened = OpenBundleSpecFile(path_);
  if (!opened)
    return Fail(opened.error());
  dir_ = std::move(opened->dir);
  file_ = std::move(opened->file);
  return {};
}

Result<std::shared_ptr<Specification>> FileSpec::Load() {
  if (spec_)
    return spec_;
  if (auto opened = open(); !opened)
    return Fail(Errorf("error opening OCI specification file: {}", opened.error()));
  const auto text = ReadOpenedRegularFile(file_.Get(), path_);
  if (!text)
    return Fail(Errorf("error opening OCI specification file: {}", text.error()));
  auto spec = ParseSpecification(*text);
  if (!spec)
    return Fail(Errorf("error loading OCI specification from file: {}", spec.error()));
  spec_ = std::make_shared<Specification>(*spec);
  loaded_ = std::move(*spec);
  return spec_;
}

Result<> FileSpec::Flush() {
  if (!spec_)
    return Fail(Errorf("no OCI specification loaded"));
  // A container that asked for nothing keeps its file as the engine wrote it, not even renamed.
  if (*spec_ == loaded_)
    return {};
  // Not synced: the low-level runtime reads the file as soon as this process hands over to it,
  // and no container outlives a crash of the host, so a sync would only make every create wait
  // for the disk. The rename still gives readers the old or the new file, never a part.
  const auto written = ReplaceFileAt(
      {.dirFd = dir_.Get(), .name = BasePath(path_), .fileFd = file_.Get(), .path = path_},
      EncodeSpecification(*spec_), {.newFileMode = 0666, .sync = false});
  if (!written && Is(written.error(), ErrOpenInPlace))
    return Fail(Errorf("error opening OCI specification file: {}", written.error()));
  if (!written)
    return Fail(Errorf("error writing OCI specification file: {}", written.error()));
  return {};
}

std::shared_ptr<Spec> NewFileSpec(std::string path) {
  return std::make_shared<FileSpec>(std::move(path));
}

std::string GetSpecFilePath(const std::string& bundleDir) {
  return JoinPath({bundleDir, "config.json"});
}

Result<std::shared_ptr<Spec>> NewSpec(const std::shared_ptr<const logger::Logger>& logger,
                                      const ShimCommand& command) {
  const auto& bundleDir = command.bundle;
  if (!bundleDir) {
    return Fail(Errorf("error getting bundle directory: error getting bundle dir from args: {}",
                       bundleDir.error()));
  }
  logger->Debugf("Using bundle directory: {}", *bundleDir);
  std::string path = GetSpecFilePath(*bundleDir);
  logger->Infof("Using OCI specification file path: {}", path);
  return NewFileSpec(std::move(path));
}

}  // namespace vxu::oci
