// Validity of a whole CDI specification: what a reader accepts and what a writer may write.
#pragma once

#include "internal/base/error.h"
#include "pkg/cdi/spec.h"

namespace vxu::cdi {

// The version is known and high enough for the content, the kind is a valid vendor and class,
// there is at least one device, device names are valid and unique, every device has container
// edits, and all edits are valid. The first violation found is the error.
Result<> ValidateSpec(const Spec& spec);

}  // namespace vxu::cdi
