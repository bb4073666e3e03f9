#include "internal/info/drm/drm.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/lookup/testing_dir.h"

namespace vxu::info::drm {
namespace {

class GetDeviceNodesByBusIDTest : public ::testing::Test {
 protected:
  lookup::testing::TempTree tree_;
  const std::filesystem::path dir_{tree_.root()};
};

TEST_F(GetDeviceNodesByBusIDTest, EveryEntryOfTheDrmDirectoryInLexicalOrder) {
  const auto drm = dir_ / "0000:03:00.0" / "drm";
  for (const auto& name : {"renderD129", "card1", "controlD65"}) {
    std::filesystem::create_directories(drm / name);
  }
  auto nodes = GetDeviceNodesByBusID("0000:03:00.0", dir_.string());
  ASSERT_TRUE(nodes);
  EXPECT_EQ(*nodes, (std::vector<std::string>{"/dev/dri/card1", "/dev/dri/controlD65",
                                              "/dev/dri/renderD129"}));
}

TEST_F(GetDeviceNodesByBusIDTest, MissingDirectoryGivesNoNodes) {
  std::filesystem::create_directories(dir_ / "0000:04:00.0");
  for (const auto& busID : {"0000:04:00.0", "0000:05:00.0"}) {
    auto nodes = GetDeviceNodesByBusID(busID, dir_.string());
    ASSERT_TRUE(nodes);
    EXPECT_TRUE(nodes->empty());
  }
}

TEST_F(GetDeviceNodesByBusIDTest, MalformedPatternIsAnError) {
  EXPECT_FALSE(GetDeviceNodesByBusID("0000:0[", dir_.string()));
}

}  // namespace
}  // namespace vxu::info::drm
