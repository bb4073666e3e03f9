/*
 * Tests the real user id, not the effective one, so a set-user-ID start by another user still
 * fails.
 */
#include "internal/cli/root.h"

#include <unistd.h>

namespace vxu::cli {

Result<> RequireRoot() {
  if (::getuid() != 0)
    return Fail(Error("Permission denied: Not running as root"));
  return {};
}

}  // namespace vxu::cli
