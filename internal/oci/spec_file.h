// The specification of a bundle, backed by its config.json.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/oci/spec_memory.h"

namespace vxu::oci {

class fileSpec : public memorySpec {
 public:
  explicit fileSpec(std::string path) : path_(std::move(path)) {}

  // Reads the file again on every call.
  Result<std::shared_ptr<Specification>> Load() override;
  // Replaces the file whole (temporary file and rename), keeping its permission bits, so that a
  // failed write never leaves the engine's config.json truncated.
  Result<> Flush() override;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::shared_ptr<Spec> NewFileSpec(std::string path);

// The bundle directory's config.json ("config.json" in the working directory without one).
std::string GetSpecFilePath(const std::string& bundleDir);

// The spec of the bundle named on the command line; nothing is read yet.
Result<std::shared_ptr<Spec>> NewSpec(const std::shared_ptr<const logger::Interface>& logger,
                                      const std::vector<std::string>& args);

}  // namespace vxu::oci
