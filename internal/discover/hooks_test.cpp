#include "internal/discover/hooks.h"

#include <gtest/gtest.h>

namespace vxu::discover {
namespace {

using Args = std::vector<std::string>;

TEST(RequiredArgs, InsertsHookOnlyForTheToolkitProgram) {
  EXPECT_EQ(CdiHook{"/usr/bin/vxu-ctk"}.RequiredArgs("chmod"), (Args{"vxu-ctk", "hook", "chmod"}));
  EXPECT_EQ(CdiHook{"/usr/bin/vxu-cdi-hook"}.RequiredArgs("chmod"),
            (Args{"vxu-cdi-hook", "chmod"}));
  EXPECT_EQ(CdiHook{"/opt/vxu-ctk-old"}.RequiredArgs("chmod"), (Args{"vxu-ctk-old", "chmod"}));
}

TEST(CreateSymlinkHook, OneLinkArgumentPairPerLinkInOrder) {
  EXPECT_EQ(CreateSymlinkHook("/usr/bin/vxu-ctk", {}), Hook{});
  // Neither link text is checked or split: "b::c" comes out unchanged as the value after its own
  // "--link".
  const Hook hook = CreateSymlinkHook("/usr/bin/vxu-ctk", {"../card0::/dev/dri/by-path/a", "b::c"});
  EXPECT_EQ(hook.Lifecycle, "createContainer");
  EXPECT_EQ(hook.Path, "/usr/bin/vxu-ctk");
  EXPECT_EQ(hook.Args, (Args{"vxu-ctk", "hook", "create-symlinks", "--link",
                             "../card0::/dev/dri/by-path/a", "--link", "b::c"}));
}

TEST(HookDiscoverer, ReportsOnlyItsHook) {
  // These arguments do not come from requiredArgs; the discoverer hands back whatever hook it was
  // given.
  const Hook hook{"poststop", "/usr/bin/vxu-ctk", {"vxu-ctk", "vxu-tracker", "release", "id"}};
  const auto discoverer = NewHookDiscoverer(hook);
  EXPECT_EQ(*discoverer->Hooks(), std::vector<Hook>{hook});
  EXPECT_TRUE(discoverer->Devices()->empty());
  EXPECT_TRUE(discoverer->Mounts()->empty());
  EXPECT_TRUE(discoverer->AdditionalGIDs()->empty());
}

}  // namespace
}  // namespace vxu::discover
