// Reading a whole file that comes from outside: regular files only (a directory, a FIFO or a
// device node is an error, and a FIFO never blocks the reader), up to a size limit, so that every
// reader ends in bounded time and memory.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

#include "internal/base/error.h"
#include "internal/base/unique_fd.h"

namespace vxu {

// Larger than any configuration, specification or state file the programs read.
inline constexpr size_t DefaultMaxFileBytes = size_t{64} << 20;

// The content of the regular file `path`, following symbolic links. Errors name the file.
Result<std::string> ReadRegularFile(const std::string& path, size_t maxBytes = DefaultMaxFileBytes);

// Opens `path` for ReadOpenedRegularFile without waiting on a FIFO; an invalid descriptor, with
// errno set, when the open fails.
UniqueFd OpenForReading(const std::string& path);

// The content of the regular file open at `fd`, named `path` in errors: for readers that report a
// failure to open apart from a failure to read.
Result<std::string> ReadOpenedRegularFile(int fd, const std::string& path,
                                          size_t maxBytes = DefaultMaxFileBytes);

// Everything up to the end of `in` (standard input, a pipe), at most `maxBytes`; `name` names it
// in errors.
Result<std::string> ReadStreamBounded(std::istream& in, const std::string& name,
                                      size_t maxBytes = DefaultMaxFileBytes);

}  // namespace vxu
