#include "internal/discover/cache.h"

#include <gtest/gtest.h>

#include <thread>

#include "internal/discover/testing_discover.h"

namespace vxu::discover {
namespace {

using testing::FakeDiscover;

TEST(Cache, RemembersFirstNonEmptySuccessOnly) {
  auto inner = std::make_shared<FakeDiscover>();
  const auto cached = NewCache(inner);

  inner->mounts = Fail(Error("not yet"));
  EXPECT_EQ(cached->Mounts().error().Text(), "not yet");
  inner->mounts = std::vector<Mount>{};
  EXPECT_TRUE(cached->Mounts()->empty());
  inner->mounts = std::vector<Mount>{{"/h", "/c", {"ro"}}};
  EXPECT_EQ(cached->Mounts()->size(), 1u);
  // The failure, the empty list and the first mount each took one inner call.
  EXPECT_EQ(inner->calls, 3);

  inner->mounts = Fail(Error("must not be asked"));
  EXPECT_EQ(cached->Mounts()->size(), 1u);
  EXPECT_EQ(inner->calls, 3);
}

TEST(Cache, OperationsAreRememberedIndependentlyAndSafelyShared) {
  auto inner = std::make_shared<FakeDiscover>();
  inner->gids = std::vector<uint32_t>{44};
  inner->devices = std::vector<Device>{{"/dev/kfd", "/dev/kfd"}};
  const auto cached = NewCache(inner);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      EXPECT_EQ(cached->AdditionalGIDs()->front(), 44u);
      EXPECT_EQ(cached->Devices()->size(), 1u);
    });
  }
  for (auto& thread : threads)
    thread.join();
  // Eight threads make 16 requests, yet each of the two operations reaches the fake once, because
  // the cache keeps its lock during the search.
  EXPECT_EQ(inner->calls, 2);
}

}  // namespace
}  // namespace vxu::discover
