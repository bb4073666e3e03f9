// Composites over several discoverers: all of them in order (`list`), or the first that succeeds
// (`firstOf`).
#pragma once

#include <vector>

#include "internal/discover/discover.h"

namespace vxu::discover {

// Concatenates the members' results in member order; the first failing member ends the operation
// with an error naming its position.
DiscoverPtr NewList(std::vector<DiscoverPtr> discoverers);

// The result of the first member that does not fail, even an empty one; when all fail, their
// errors joined. Absent members are left out.
DiscoverPtr NewFirstOf(std::vector<DiscoverPtr> discoverers);

}  // namespace vxu::discover
