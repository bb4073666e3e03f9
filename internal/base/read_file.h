// Reading a whole file that comes from outside the program: only a regular file is read, and only
// up to a limit, so that a FIFO, a device node or an endless file named like a configuration file
// can neither hang the reader nor exhaust its memory.
#pragma once

#include <cstddef>
#include <string>

#include "internal/base/error.h"

namespace vxu {

// The whole content of the regular file at `path` (symbolic links followed). Anything else (a
// directory, a FIFO, a device node, a socket) or a file longer than `maxBytes` is an error that
// names the path.
Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace vxu
