#include "internal/discover/user_group.h"

#include <gtest/gtest.h>

#include "internal/logger/recorder.h"

namespace vxu::discover {
namespace {

TEST(UserGroup, KnownGroupsInOrderUnknownSkippedDuplicatesKept) {
  auto logger = std::make_shared<logger::Recorder>();
  const auto discoverer = NewUserGroupDiscover(logger, {"root", "no-such-group-here", "root"});
  EXPECT_EQ(*discoverer->AdditionalGIDs(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(
      logger->Messages(logger::Level::Warn),
      std::vector<std::string>{
          "Failed to get group id: no-such-group-here, group: unknown group no-such-group-here"});
}

TEST(GetGid, LooksUpTheGroupDatabase) {
  EXPECT_EQ(*GetGid("root"), 0u);
  EXPECT_FALSE(GetGid("no-such-group-here"));
}

}  // namespace
}  // namespace vxu::discover
