#include "cmd/vxu-ctk/vxu-tracker/release_all.h"

#include <gtest/gtest.h>

namespace vxu::ctk::vxu_tracker {
namespace {

vxutracker::TrackerState holders(std::vector<std::vector<std::string>> devices) {
  vxutracker::TrackerState data;
  for (size_t i = 0; i < devices.size(); ++i)
    data.VXUsStatus[static_cast<int>(i)].ContainerIds = std::move(devices[i]);
  return data;
}

TEST(ReleasesClearingAllTest, EveryOccurrenceIsReleased) {
  const struct {
    std::vector<std::vector<std::string>> devices;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {}},
      {{{}, {}}, {}},
      {{{"a"}, {"b", "a"}}, {"a", "b"}},
      // a release takes "a" once from each device: two releases clear the device listing it twice
      {{{"a", "b", "a"}, {"a"}}, {"a", "a", "b"}},
      {{{"b"}, {"a", "a", "a"}, {"a"}}, {"b", "a", "a", "a"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(releasesClearingAll(holders(c.devices)), c.want);
}

}  // namespace
}  // namespace vxu::ctk::vxu_tracker
