// The specification of a bundle, backed by its config.json.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/base/unique_fd.h"
#include "internal/logger/logger.h"
#include "internal/oci/shim_command.h"
#include "internal/oci/spec_memory.h"

namespace vxu::oci {

// A bundle's config.json opened for reading as an entry of the bundle directory, never through a
// symbolic link (a link is an error naming the file): a bundle may be writable by the container's
// owner, while the runtime and its hooks run as root. The directory stays open for replacing the
// file in it.
struct BundleSpecFile {
  UniqueFd dir;
  UniqueFd file;
};
Result<BundleSpecFile> OpenBundleSpecFile(const std::string& path);

class FileSpec : public MemorySpec {
 public:
  explicit FileSpec(std::string path) : path_(std::move(path)) {}

  // Reads the file on the first call; later calls return the held specification with the changes
  // made to it. The file belongs to the engine that waits for this process, so it does not
  // change in between, and every step of a create that needs the specification (the request,
  // the mode, the modifiers) would otherwise parse it again. The file is opened once, as an entry
  // of its directory and never through a symbolic link (a link is an error naming the file): a
  // bundle may be writable by the container's owner, while this process runs as root.
  Result<std::shared_ptr<Specification>> Load() override;
  // Replaces the file that Load read (ReplaceFileAt: temporary file and rename in the same
  // directory, permission bits and owner kept), so that a failed write never leaves the engine's
  // config.json truncated and no write reaches a file outside the bundle. A specification that is
  // as it was read is not written at all.
  Result<> Flush() override;

  const std::string& Path() const { return path_; }

 private:
  Result<> open();

  std::string path_;
  UniqueFd dir_;
  UniqueFd file_;
  // The specification as read, to tell whether anything changed.
  Specification loaded_;
};

std::shared_ptr<Spec> NewFileSpec(std::string path);

// The bundle directory's config.json ("config.json" in the working directory without one).
std::string GetSpecFilePath(const std::string& bundleDir);

// The spec of the bundle named on the command line; nothing is read yet.
Result<std::shared_ptr<Spec>> NewSpec(const std::shared_ptr<const logger::Logger>& logger,
                                      const ShimCommand& command);

}  // namespace vxu::oci
