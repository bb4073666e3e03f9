// Finding a program the way a shell would: a bare name is searched in the executable directories
// under a root and the first hit wins; a name with a "/" is checked as the path it is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/lookup/file.h"

namespace vxu::lookup {

class ExecutableLocator : public FileLocator {
 public:
  using FileLocator::FileLocator;
  Result<std::vector<std::string>> Locate(const std::string& name) const override;

 protected:
  // A candidate passes AssertExecutable, answered for a regular file from the lstat that found
  // it: the runtime shim searches for its low-level runtime on every command.
  Result<> accept(const GlobMatch& candidate) const override;
};

// Searches `extraPaths` followed by GetPaths(root), under `root`, returning at most one path.
std::shared_ptr<const Locator> NewExecutableLocator(
    std::shared_ptr<const logger::Logger> logger, const std::string& root,
    const std::vector<std::string>& extraPaths = {});

// The directories of PATH followed by the standard binary directories it lacks; for a root other
// than "" and "/" these come first joined under the root, then unchanged.
std::vector<std::string> GetPaths(const std::string& root);

}  // namespace vxu::lookup
