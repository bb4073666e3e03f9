// The checks a candidate path must pass before a locator accepts it.
#pragma once

#include <sys/types.h>

#include <string>

#include "internal/base/error.h"

namespace vxu::lookup {

// Following links: anything but a directory.
Result<> AssertFile(const std::string& path);
// Following links: a directory.
Result<> AssertDirectory(const std::string& path);
// AssertDirectory for a path whose type a listing or lstat already gave: a directory itself passes
// and another kind of file fails without a system call; a link or DT_UNKNOWN is stat'ed.
Result<> AssertDirectoryOfType(const std::string& path, unsigned char type);
// Not following links: a character device itself, so a link to a device is rejected.
Result<> AssertCharDevice(const std::string& path);
// AssertCharDevice for a path whose type (a DT_* value) a listing or lstat already gave: the same
// answer without a system call, except for DT_UNKNOWN, which is stat'ed.
Result<> AssertCharDeviceOfType(const std::string& path, unsigned char type);
// A file (as AssertFile) with at least one execute bit set.
Result<> AssertExecutable(const std::string& path);
// AssertExecutable for a path whose lstat gave `mode`: a regular file is answered from it without
// a system call; anything else (a link, 0 for not known) is stat'ed.
Result<> AssertExecutableOfMode(const std::string& path, mode_t mode);

}  // namespace vxu::lookup
