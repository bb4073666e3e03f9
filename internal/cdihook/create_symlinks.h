// The "create-symlinks" hook: creates symbolic links inside the container's root file system. The
// place of each link is resolved inside that root; the link's text stays as given, to be resolved
// inside the container.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"

namespace vxu::cdihook {

struct CreateSymlinksOptions {
  std::string HostRoot;
  std::vector<std::string> Links;  // "target::link"
  std::string ContainerSpec;
};

// The name of the command that AddCreateSymlinksCommand adds.
inline constexpr const char* createSymlinksCommand = "create-symlinks";

void AddCreateSymlinksCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger);

// Fails only when the container root cannot be found; a link that cannot be made is a warning.
Result<> RunCreateSymlinks(const CreateSymlinksOptions& options, const logger::Logger& logger);

// `path` moved from under `currentRoot` to under `newRoot`, lexically: a path that is empty or
// relative is returned unchanged.
Result<std::string> ChangeRoot(const std::string& currentRoot, const std::string& newRoot,
                               const std::string& path);

// Go's filepath.Rel: the lexical path of `target` relative to `base`.
Result<std::string> RelativePath(const std::string& base, const std::string& target);

}  // namespace vxu::cdihook
