// The check that guards commands which change host-wide state.
#pragma once

#include "internal/base/error.h"

namespace vxu::cli {

// Fails with "Permission denied: Not running as root" unless the real user id is 0.
Result<> RequireRoot();

}  // namespace vxu::cli
