// A private copy of the host's tarvex directory inside the container's root file system, for
// containers that must not share the host's copy (ZMR_LOAD_TARVEX_METHOD=copy). Owners, permission
// bits, symbolic links and device nodes are kept. The root is outside input, and a process of a
// running container may change it while the copy runs, so everything in it is made through
// descriptors resolved inside it: a link planted or swapped in on the way cannot lead the copy to
// the host.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/logger/logger.h"
#include "internal/oci/spec.h"
#include "internal/securejoin/in_root.h"

namespace vxu::modifier {

// Copies the first of /usr/local/tarvex and /opt/tarvex to the same path inside the
// specification's root. A host without tarvex is only a warning. A relative root path names a
// directory of the bundle at `bundleDir`, as it does for the low-level runtime; an empty
// `bundleDir` is the working directory.
std::shared_ptr<const oci::SpecModifier> NewCopyModifier(
    std::shared_ptr<const logger::Logger> logger, std::string bundleDir);

// Replaces the entry at `destination` inside `root` by a copy of the host tree at `source`, walked
// in lexical order without following links. The directories above `destination` are resolved
// inside the root (links and ".." included) and made where missing; a link or directory at
// `destination` itself is removed first, a link never followed.
Result<> CopyDirectory(const std::string& source, const securejoin::Root& root,
                       std::string_view destination);

// Removes the entry `name` of the directory `directory` (a descriptor): a symbolic link itself, or
// a directory with everything below it; anything else is an error. `shown` names the entry in
// messages.
Result<> RemoveSymlinkOrDirectory(int directory, const std::string& name, const std::string& shown);

}  // namespace vxu::modifier
