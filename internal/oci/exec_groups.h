// The supplementary groups of a container's exec sessions. A create that gives the container's
// process the groups of its device nodes changes only the bundle's config.json; an engine builds
// the process of an exec session (docker exec, ctr task exec, kubectl exec) from its own copy of
// the specification and passes it as a --process file, which lacks them, so that process could
// not open the nodes. The shim adds the same groups to that file. (An exec whose process is given
// by the arguments needs nothing: the low-level runtime builds that process from the container's
// own specification, which has the groups.)
//
// At exec time the shim knows only the command line: the container's identifier and the runtime's
// --root, no bundle. Asking the low-level runtime for the container's state would cost every exec
// of every container a second program start, and the bundle's config.json (where an annotation
// could live) is found only through that state. So the create leaves a small record of the groups
// it injected, named after the runtime's root and the container, in a directory of the shim's
// own on a tmpfs (/run): an exec of a container without a record costs one failed open, and the
// records go with the reboot that ends their containers. A create replaces or removes the record
// of its identifier, and `delete` removes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"
#include "internal/oci/runtime.h"
#include "internal/oci/shim_command.h"
#include "internal/oci/spec.h"

namespace vxu::oci {

using Gids = std::vector<uint32_t>;

// Where the records live: /run/vxu-container-runtime/exec-groups for root; for another user (a
// rootless engine) the same under $XDG_RUNTIME_DIR, or nowhere ("") without it.
std::string ExecGroupsDirectory();

class ExecGroupsRecord {
 public:
  // The record of container `containerId` of the runtime whose state is under `root` (as given
  // on the command line); nullopt for an identifier that cannot name a file of its own (empty,
  // "." or "..", a "/", or longer than 200 bytes) or without a directory.
  static std::optional<ExecGroupsRecord> For(const std::string& directory, const std::string& root,
                                             const std::string& containerId);

  // Replaces the record (the directory is made if missing).
  Result<> Write(const Gids& gids) const;
  // The groups recorded; empty when there is no record.
  Result<Gids> Read() const;
  // Removes the record if there is one.
  Result<> Remove() const;

  const std::string& Path() const { return path_; }

 private:
  ExecGroupsRecord(std::string directory, std::string path)
      : directory_(std::move(directory)), path_(std::move(path)) {}

  std::string directory_;
  std::string path_;
};

// The groups of the specification's process.user.additionalGids.
Gids ProcessGroups(const Specification& spec);
// The groups of `after`'s process that `before` did not have, in order, each once.
Gids InjectedGroups(const Gids& before, const Specification& after);

// Adds to the OCI process `process` the groups of `gids` that its user.additionalGids lacks (uid
// and gid 0 are set when the process has no user); false when it has them all.
bool AddGroupsToProcess(Specification& process, const Gids& gids);

// An exec command line as the shim reads it: the container, and where the process comes from.
struct ExecCommand {
  std::string containerId;
  // The value of --process / -p ("" when the process is given by the arguments).
  std::string processFile;
};

// Nullopt when the command is not an exec, or has an option that runc's and crun's exec do not
// take (the container cannot be told apart from the process's arguments then).
std::optional<ExecCommand> ParseExecCommand(const ShimCommand& command);

// The runtime of an exec with a --process file whose container has recorded groups: the file is
// replaced by one whose process has them too (opened in its directory and never through a link,
// as a bundle's config.json); the command line is handed on unchanged.
std::shared_ptr<const Runtime> NewExecGroupsRuntime(std::shared_ptr<const logger::Logger> logger,
                                                    std::shared_ptr<const Runtime> runtime,
                                                    ExecCommand exec, Gids gids);

}  // namespace vxu::oci
