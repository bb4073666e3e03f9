/*
 * Turns errno values into errors: both builders pass their text through one helper, which wraps a
 * shared cause for the conditions callers test, and the predicates look for that same cause.
 */
#include "internal/base/system_error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace vxu {

const Error& ErrNotExist() {
  static const Error notExist("file does not exist");
  return notExist;
}

const Error& ErrPermission() {
  static const Error permission("permission denied");
  return permission;
}

namespace {

Error withCause(std::string text, int errnum) {
  // ENOTDIR counts as absent too: below a regular file "a", the path "a/b" cannot exist.
  if (errnum == ENOENT || errnum == ENOTDIR)
    return Error::Wrap(std::move(text), {ErrNotExist()});
  if (errnum == EPERM || errnum == EACCES)
    return Error::Wrap(std::move(text), {ErrPermission()});
  return Error(std::move(text));
}

}  // namespace

Error SystemError(std::string_view op, std::string_view path, int errnum) {
  return withCause(fmt::format("{} {}: {}", op, path, std::strerror(errnum)), errnum);
}

Error ErrnoError(int errnum) {
  return withCause(std::strerror(errnum), errnum);
}

bool IsNotExist(const Error& err) {
  return Is(err, ErrNotExist());
}

bool IsPermission(const Error& err) {
  return Is(err, ErrPermission());
}

}  // namespace vxu
