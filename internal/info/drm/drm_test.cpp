/*
 * Runs the DRM node look-up on a temporary tree in place of the sysfs device directory, so the
 * results don't depend on the host's hardware.
 */
#include "internal/info/drm/drm.h"

#include <gtest/gtest.h>

#include "internal/testsupport/temp_tree.h"

namespace vxu::info::drm {
namespace {

class GetDeviceNodesByBusIDTest : public ::testing::Test {
 protected:
  testsupport::TempTree tree_;
};

TEST_F(GetDeviceNodesByBusIDTest, EveryEntryOfTheDrmDirectoryInLexicalOrder) {
  // Created out of order, so the sorted result can't come from the order of creation.
  for (const auto& name : {"renderD129", "card1", "controlD65"}) {
    tree_.MakeDir(std::string("0000:03:00.0/drm/") + name);
  }
  auto nodes = GetDeviceNodesByBusID("0000:03:00.0", tree_.Root());
  ASSERT_TRUE(nodes);
  EXPECT_EQ(*nodes, (std::vector<std::string>{"/dev/dri/card1", "/dev/dri/controlD65",
                                              "/dev/dri/renderD129"}));
}

TEST_F(GetDeviceNodesByBusIDTest, MissingDirectoryGivesNoNodes) {
  tree_.MakeDir("0000:04:00.0");
  // The first device exists without a drm directory, the second doesn't exist at all; both count
  // as success.
  for (const auto& busID : {"0000:04:00.0", "0000:05:00.0"}) {
    auto nodes = GetDeviceNodesByBusID(busID, tree_.Root());
    ASSERT_TRUE(nodes);
    EXPECT_TRUE(nodes->empty());
  }
}

TEST_F(GetDeviceNodesByBusIDTest, MalformedPatternIsAnError) {
  // The bus ID becomes part of the glob pattern unescaped, so its unclosed "[" makes the pattern
  // malformed.
  EXPECT_FALSE(GetDeviceNodesByBusID("0000:0[", tree_.Root()));
}

}  // namespace
}  // namespace vxu::info::drm
