// The specification of a bundle, backed by its config.json.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/oci/spec_memory.h"

namespace vxu::oci {

class FileSpec : public MemorySpec {
 public:
  explicit FileSpec(std::string path) : path_(std::move(path)) {}

  // Reads the file on the first call; later calls return the held specification with the changes
  // made to it. The file belongs to the engine that waits for this process, so it does not
  // change in between, and every step of a create that needs the specification (the request,
  // the mode, the modifiers) would otherwise parse it again.
  Result<std::shared_ptr<Specification>> Load() override;
  // Replaces the file whole (temporary file and rename), keeping its permission bits, owner and
  // links, so that a failed write never leaves the engine's config.json truncated; see
  // WriteFileAtomic for the files that can only be written in place.
  Result<> Flush() override;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::shared_ptr<Spec> NewFileSpec(std::string path);

// The bundle directory's config.json ("config.json" in the working directory without one).
std::string GetSpecFilePath(const std::string& bundleDir);

// The spec of the bundle named on the command line; nothing is read yet.
Result<std::shared_ptr<Spec>> NewSpec(const std::shared_ptr<const logger::Logger>& logger,
                                      const std::vector<std::string>& args);

}  // namespace vxu::oci
