// One create-symlinks hook where the modifiers of a create made several in a row. Each hook of a
// container costs a start of the hook program while runc creates it; the links of consecutive
// create-symlinks hooks of one program are made by one run of it, in the same order, with the same
// effects: the program makes every link it is given in turn (a link it cannot make is a warning,
// and the next one is still made) and fails only when the container's root cannot be found, which
// would fail the first of the separate hooks alike.
#pragma once

#include <memory>

#include "internal/oci/spec.h"

namespace vxu::modifier {

// Merges runs of adjacent createContainer hooks that are the same program's create-symlinks with
// nothing but --link options, the same environment and the same timeout.
std::shared_ptr<const oci::SpecModifier> NewSymlinkHookMerger();

}  // namespace vxu::modifier
