#include "pkg/q7100cdi/folder_permissions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/discover/testing_discover.h"
#include "internal/logger/recorder.h"

namespace vxu::q7100cdi {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Result<std::vector<discover::Hook>> hooksFor(Result<std::vector<discover::Device>> devices,
                                             const std::string& hookPath) {
  auto source = std::make_shared<discover::testing::FakeDiscover>();
  source->devices = std::move(devices);
  return DeviceFolderPermissions(std::make_shared<logger::Recorder>(), "/", hookPath, source)
      .Hooks();
}

// Two nodes share one folder, so --path must appear once.
TEST(DeviceFolderPermissions, OneChmodHookForDevDri) {
  const auto hooks =
      hooksFor(std::vector<discover::Device>{{"/dev/dri/card0", "/dev/dri/card0"},
                                             {"/dev/dri/renderD128", "/dev/dri/renderD128"}},
               "/usr/bin/vxu-cdi-hook");
  ASSERT_TRUE(hooks);
  EXPECT_THAT(*hooks, ElementsAre(discover::Hook{
                          "createContainer",
                          "/usr/bin/vxu-cdi-hook",
                          {"vxu-cdi-hook", "chmod", "--mode", "755", "--path", "/dev/dri"}}));
}

// A program named vxu-ctk needs the extra "hook" argument before the subcommand, which
// vxu-cdi-hook does not. The device's two paths differ to show that the second one, the path
// /dev/dri/card1, decides the folder.
TEST(DeviceFolderPermissions, ToolkitPathRunsTheHookSubcommand) {
  const auto hooks =
      hooksFor(std::vector<discover::Device>{{"/x/card1", "/dev/dri/card1"}}, "/opt/bin/vxu-ctk");
  ASSERT_TRUE(hooks);
  ASSERT_EQ(hooks->size(), 1u);
  EXPECT_THAT(hooks->front().Args,
              ElementsAre("vxu-ctk", "hook", "chmod", "--mode", "755", "--path", "/dev/dri"));
}

// The parents are /dev and /dev/dri/by-path, and neither is a folder of interest.
TEST(DeviceFolderPermissions, NoHookWithoutANodeDirectlyInDevDri) {
  const auto hooks = hooksFor(
      std::vector<discover::Device>{{"/dev/kfd", "/dev/kfd"},
                                    {"/dev/dri/by-path/pci-0-card", "/dev/dri/by-path/pci-0-card"}},
      "/usr/bin/vxu-cdi-hook");
  ASSERT_TRUE(hooks);
  EXPECT_THAT(*hooks, IsEmpty());
}

TEST(DeviceFolderPermissions, OtherFindingsAreNone) {
  auto source = std::make_shared<discover::testing::FakeDiscover>();
  source->devices = std::vector<discover::Device>{{"/dev/dri/card0", "/dev/dri/card0"}};
  const DeviceFolderPermissions folders(std::make_shared<logger::Recorder>(), "/", "/h", source);
  EXPECT_THAT(*folders.Devices(), IsEmpty());
  EXPECT_THAT(*folders.Mounts(), IsEmpty());
  EXPECT_THAT(*folders.AdditionalGIDs(), IsEmpty());
}

TEST(DeviceFolderPermissions, DeviceFailureIsReported) {
  const auto hooks = hooksFor(Fail(Error("no nodes")), "/usr/bin/vxu-cdi-hook");
  ASSERT_FALSE(hooks);
  // The outer prefix comes from Hooks, the inner one from getDeviceSubfolders.
  EXPECT_EQ(hooks.error().Text(),
            "failed to get device subfolders: failed to get devices: no nodes");
}

}  // namespace
}  // namespace vxu::q7100cdi
