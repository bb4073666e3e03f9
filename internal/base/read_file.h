// Reading a whole file that comes from outside. Only regular files are read: a FIFO or a device
// given the name of a configuration file would block the reader or never end. A size limit keeps
// a huge file from exhausting memory.
#pragma once

#include <cstddef>
#include <string>

#include "internal/base/error.h"

namespace vxu {

// The content of the regular file at `path` (symbolic links are followed). Fails without opening
// the file when it is not a regular file ("not a regular file"), and with "larger than <n> bytes"
// when it holds more than `maxBytes`; other failures are the system's reason. Errors leave the
// path to the caller.
Result<std::string> ReadRegularFile(const std::string& path, size_t maxBytes);

}  // namespace vxu
