// Replacing a file that other processes read: the new content goes to a temporary file in the
// same directory and is renamed over the target, so no reader ever sees a half-written file and a
// failed write leaves the old file as it was. The replaced file keeps what its owner set up: its
// permission bits, its owner and group (where the writer may set them), the symbolic link that
// names it and the other names of a hard-linked file.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace vxu {

struct AtomicWriteOptions {
  // The permission bits of a new file, reduced by the process umask.
  mode_t newFileMode = 0644;
  // Sync the content before the rename, for files that must survive a crash of the host.
  bool sync = true;
};

// Writes `content` to `path`. An existing target keeps its permission bits, and its owner and
// group when the process may give them (as root). A symbolic link stays and its target is
// replaced; a link whose target does not exist is replaced by the file, since creating a file
// wherever a link points is what a planted link would want. The temporary file is created
// exclusively and never through a symbolic link. The signals that end a process from outside are
// held back while it exists, so that no temporary file is left behind.
//
// An existing file is written in place instead (no longer atomically for its readers) where a
// rename would lose something or cannot be done: a file with more than one hard link (a rename
// would leave the other names with the old content), a directory that takes no new file (read-only,
// while the file itself is writable) and a file that is a mount point (a bind-mounted file). The
// space is allocated before the old content is overwritten, so a full disk leaves it as it was.
// A failure to open the file for that write has `ErrOpenInPlace` as its cause.
Result<> WriteFileAtomic(const std::string& path, std::string_view content,
                         const AtomicWriteOptions& options);
Result<> WriteFileAtomic(const std::string& path, std::string_view content,
                         mode_t newFileMode = 0644);

// A file that was opened, and read, as the entry `name` of the directory open at `dirFd`;
// `path` names it in errors.
struct FileInDirectory {
  int dirFd = -1;
  std::string name;
  int fileFd = -1;
  std::string path;
};

// Replaces the file that was read with `content`, for files in a directory that others may change
// (a container's bundle): everything is done through the two descriptors, never through a path
// that a link could redirect. The temporary file is made in the directory and renamed over the
// name only while that name still holds the inode read (a file put there since is refused with an
// error naming it); a link standing there would be replaced, not followed. The new file keeps the
// permission bits, owner and group of the one read. The in-place writes of WriteFileAtomic
// (hard-linked file, directory that takes no file, bind-mounted file) write the inode read, opened
// again through its own descriptor.
Result<> ReplaceFileAt(const FileInDirectory& file, std::string_view content,
                       const AtomicWriteOptions& options);

extern const Error ErrOpenInPlace;

}  // namespace vxu
