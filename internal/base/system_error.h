// Errors of failed system calls on a path, in one shape for every package: "<op> <path>: <system
// text>", with a cause that callers can test for the two conditions they act on.
#pragma once

#include <string_view>

#include "internal/base/error.h"

namespace vxu {

// The error of a failed system call on a path; it wraps `ErrNotExist` when the error is ENOENT or
// ENOTDIR, and `ErrPermission` when it is EPERM or EACCES.
Error SystemError(std::string_view op, std::string_view path, int errnum);

// The system's text of `errnum` alone, with the same causes as SystemError: for a message that
// names the operation in its own words ("close: Bad file descriptor").
Error ErrnoError(int errnum);

// The cause that marks an error as "the path does not exist".
const Error& ErrNotExist();
bool IsNotExist(const Error& err);

// The cause that marks an error as "the operation is not permitted".
const Error& ErrPermission();
bool IsPermission(const Error& err);

}  // namespace vxu
