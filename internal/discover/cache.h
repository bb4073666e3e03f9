// Remembers what an inner discoverer found, so that an expensive search runs once even when
// several users ask. Safe to share between threads.
#pragma once

#include "internal/discover/discover.h"

namespace vxu::discover {

// Each operation's first non-empty success is remembered; failures and empty results are not, so
// the next call asks the inner discoverer again.
DiscoverPtr NewCache(DiscoverPtr inner);

}  // namespace vxu::discover
