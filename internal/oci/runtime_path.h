// A runtime found at a fixed executable path: the caller's program name is replaced by that path.
#pragma once

#include <memory>
#include <string>

#include "internal/logger/logger.h"
#include "internal/oci/runtime.h"

namespace vxu::oci {

class PathRuntime : public Runtime {
 public:
  PathRuntime(std::shared_ptr<const logger::Logger> logger, std::string path,
              std::shared_ptr<const Runtime> execRuntime)
      : logger_(std::move(logger)), path_(std::move(path)), execRuntime_(std::move(execRuntime)) {}

  Result<> Exec(const std::vector<std::string>& args) const override;

  const std::string& Path() const { return path_; }

 private:
  std::shared_ptr<const logger::Logger> logger_;
  std::string path_;
  std::shared_ptr<const Runtime> execRuntime_;
};

// Accepts a path that is not a directory and has an execute bit, links followed.
Result<std::shared_ptr<const Runtime>> NewRuntimeForPath(
    std::shared_ptr<const logger::Logger> logger, const std::string& path);

}  // namespace vxu::oci
