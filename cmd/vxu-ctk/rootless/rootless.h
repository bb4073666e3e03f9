// The "rootless" command of vxu-ctk: installs the client wrapper vxu-docker in place of the
// container engine's client, keeping the real client beside it as "s" followed by its name, and
// with --undo puts the real client back.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cmd/vxu-ctk/rootless/packages.h"
#include "internal/base/error.h"
#include "internal/cli/reach.h"
#include "internal/logger/logger.h"

namespace vxu::ctk::rootless {

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger, cli::Reach& reach);

// Installs `binDir`/vxu-docker as `binDir`/`runtime` ("docker" or "podman"). The real client is
// kept as `binDir`/s`runtime` once, never overwritten later, and is only removed from its place
// when that copy exists and the wrapper is there to take its place; should copying the wrapper fail
// all the same, the real client is put back. A client that a package ships is kept by diverting it
// to the kept name, so that the package's upgrades replace the kept client, not the wrapper.
Result<> InstallWrapper(const std::string& runtime, const std::string& binDir, Packages& packages);

// Puts the kept client back in place of the wrapper, removing the diversion that kept it; fails
// when there is no kept client.
Result<> RemoveWrapper(const std::string& runtime, const std::string& binDir, Packages& packages);

}  // namespace vxu::ctk::rootless
