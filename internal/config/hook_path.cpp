/*
 * Settles which program path goes into hooks and logs each step of the choice.
 * ResolveZMRCDIHookPath picks the label and the fallback, and resolveWithDefault then does the
 * search.
 */
#include "internal/config/hook_path.h"

#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/lookup/executable.h"

namespace vxu::config {
namespace {

std::string resolveWithDefault(const std::shared_ptr<const logger::Logger>& logger,
                               std::string_view label, const std::string& path,
                               const std::string& fallback) {
  if (path.starts_with('/')) {
    logger->Debugf("Using specified {} path {}", label, path);
    return path;
  }
  // An empty path takes the fallback's last element, so /usr/bin/vxu-cdi-hook is searched for as
  // vxu-cdi-hook.
  const std::string name = path.empty() ? BasePath(fallback) : path;
  logger->Debugf("Locating {} as {}", label, name);
  // Set before the search, so a failed one leaves the fallback in place and costs only a warning.
  std::string resolved = fallback;
  const auto candidates = lookup::NewExecutableLocator(logger, "")->Locate(name);
  if (!candidates) {
    logger->Warningf("Failed to locate {}: {}", name, candidates.error());
  } else {
    logger->Debugf("Found {} candidates: {}", name, GoList(*candidates));
    resolved = candidates->front();
  }
  logger->Debugf("Using {} path {}", label, resolved);
  return resolved;
}

}  // namespace

std::string ResolveZMRCDIHookPath(const std::shared_ptr<const logger::Logger>& logger,
                                  const std::string& path) {
  // Only the last element counts, so "vxu-ctk" and "/opt/bin/vxu-ctk" both select the CLI.
  if (BasePath(path) == "vxu-ctk") {
    return resolveWithDefault(logger, "ZMR Container Toolkit CLI", path, "/usr/bin/vxu-ctk");
  }
  return resolveWithDefault(logger, "ZMR CDI Hook CLI", path, "/usr/bin/vxu-cdi-hook");
}

}  // namespace vxu::config
