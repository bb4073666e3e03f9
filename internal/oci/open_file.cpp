/*
 * Clears errno before opening so that a failure reports this attempt's reason, or EIO when none
 * was set.
 */
#include "internal/oci/open_file.h"

#include <cerrno>
#include <cstring>

namespace vxu::oci {

Result<std::ifstream> openForReading(const std::string& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int err = errno == 0 ? EIO : errno;
    return Fail(Errorf("open {}: {}", path, std::strerror(err)));
  }
  return in;
}

}  // namespace vxu::oci
