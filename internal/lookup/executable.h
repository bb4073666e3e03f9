// Finding a program the way a shell would: a bare name is searched in the executable directories
// under a root and the first hit wins; a name with a "/" is checked as the path it is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/lookup/file.h"

namespace vxu::lookup {

class ExecutableLocator : public FileLocator {
 public:
  explicit ExecutableLocator(LocatorOptions options);
  Result<std::vector<std::string>> Locate(const std::string& name) const override;

 private:
  // The shim looks up its low-level runtime on every container command. Without the debug log,
  // which shows each globbed and checked candidate, a plain name in literal directories needs no
  // pattern expansion: one stat per directory finds what the search would.
  std::optional<std::string> findWithoutGlob(const std::string& name) const;

  bool literalPrefixes_;
};

// Searches `extraPaths` followed by GetPaths(root), under `root`, returning at most one path.
std::shared_ptr<const Locator> NewExecutableLocator(
    std::shared_ptr<const logger::Logger> logger, const std::string& root,
    const std::vector<std::string>& extraPaths = {});

// The directories of PATH followed by the standard binary directories it lacks; for a root other
// than "" and "/" these come first joined under the root, then unchanged.
std::vector<std::string> GetPaths(const std::string& root);

}  // namespace vxu::lookup
