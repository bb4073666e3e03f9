// A discoverer for tests whose every answer is set by the test, counting how often it is asked.
#pragma once

#include <atomic>

#include "internal/discover/discover.h"

namespace vxu::discover::testing {

struct FakeDiscover : Discover {
  Result<std::vector<uint32_t>> gids = std::vector<uint32_t>{};
  Result<std::vector<Device>> devices = std::vector<Device>{};
  Result<std::vector<Hook>> hooks = std::vector<Hook>{};
  Result<std::vector<Mount>> mounts = std::vector<Mount>{};
  mutable std::atomic<int> calls = 0;

  Result<std::vector<uint32_t>> AdditionalGIDs() const override { return ++calls, gids; }
  Result<std::vector<Device>> Devices() const override { return ++calls, devices; }
  Result<std::vector<Hook>> Hooks() const override { return ++calls, hooks; }
  Result<std::vector<Mount>> Mounts() const override { return ++calls, mounts; }
};

}  // namespace vxu::discover::testing
