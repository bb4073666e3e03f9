// A private copy of the host's tarvex directory inside the container's root file system, for
// containers that must not share the host's copy (ZMR_LOAD_TARVEX_METHOD=copy). Owners, permission
// bits, symbolic links and device nodes are kept.
#pragma once

#include <memory>
#include <string>

#include "internal/logger/logger.h"
#include "internal/oci/spec.h"

namespace vxu::modifier {

// Copies the first of /usr/local/tarvex and /opt/tarvex to the same path under the
// specification's root, resolved inside that root. A host without tarvex is only a warning.
// A relative root path names a directory of the bundle at `bundleDir`, as it does for the
// low-level runtime; an empty `bundleDir` is the working directory.
std::shared_ptr<const oci::SpecModifier> NewCopyModifier(
    std::shared_ptr<const logger::Interface> logger, std::string bundleDir);

// Replaces `destination` (a link or directory there is removed first) by a copy of the tree at
// `source`, walked in lexical order without following links.
Result<> CopyDirectory(const std::string& source, const std::string& destination);

// Copies one entry that is not a directory: a link as a link with the same text, a device node as
// a node with the same number, a regular file by content; owner and mode follow the source.
Result<> CopyFile(const std::string& source, const std::string& destination);

// Removes a symbolic link, or a directory with everything below it; anything else is an error.
Result<> RemoveSymlinkOrDirectory(const std::string& path);

}  // namespace vxu::modifier
