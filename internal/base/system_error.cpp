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

Error SystemError(std::string_view op, std::string_view path, int errnum) {
  const std::string text = fmt::format("{} {}: {}", op, path, std::strerror(errnum));
  if (errnum == ENOENT || errnum == ENOTDIR)
    return Error::Wrap(text, {ErrNotExist()});
  if (errnum == EPERM || errnum == EACCES)
    return Error::Wrap(text, {ErrPermission()});
  return Error(text);
}

bool IsNotExist(const Error& err) {
  return Is(err, ErrNotExist());
}

bool IsPermission(const Error& err) {
  return Is(err, ErrPermission());
}

}  // namespace vxu
