// Replacing a file that other processes read: the new content goes to a temporary file in the
// same directory, is synced, and is renamed over the target, so no reader ever sees a half-written
// file and a failed write leaves the old file as it was.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace vxu {

// Writes `content` to `path` atomically. An existing target keeps its permission bits; a new one
// gets `newFileMode` reduced by the process umask. The temporary file is created exclusively and
// never through a symbolic link.
Result<> WriteFileAtomic(const std::string& path, std::string_view content,
                         mode_t newFileMode = 0644);

}  // namespace vxu
