#include "internal/discover/hooks.h"

#include <gtest/gtest.h>

#include "internal/discover/discover_fake_test.h"

namespace vxu::discover {
namespace {

using Args = std::vector<std::string>;

TEST(RequiredArgs, InsertsHookOnlyForTheToolkitProgram) {
  EXPECT_EQ(CdiHook{"/usr/bin/vxu-ctk"}.requiredArgs("chmod"), (Args{"vxu-ctk", "hook", "chmod"}));
  EXPECT_EQ(CdiHook{"/usr/bin/vxu-cdi-hook"}.requiredArgs("chmod"),
            (Args{"vxu-cdi-hook", "chmod"}));
  EXPECT_EQ(CdiHook{"/opt/vxu-ctk-old"}.requiredArgs("chmod"), (Args{"vxu-ctk-old", "chmod"}));
}

TEST(CreateSymlinkHook, OneLinkArgumentPairPerLinkInOrder) {
  EXPECT_EQ(CreateSymlinkHook("/usr/bin/vxu-ctk", {}), Hook{});
  const Hook hook = CreateSymlinkHook("/usr/bin/vxu-ctk", {"../card0::/dev/dri/by-path/a", "b::c"});
  EXPECT_EQ(hook.Lifecycle, "createContainer");
  EXPECT_EQ(hook.Path, "/usr/bin/vxu-ctk");
  EXPECT_EQ(hook.Args, (Args{"vxu-ctk", "hook", "create-symlinks", "--link",
                             "../card0::/dev/dri/by-path/a", "--link", "b::c"}));
}

TEST(HookDiscoverer, ReportsOnlyItsHook) {
  const Hook hook{"poststop", "/usr/bin/vxu-ctk", {"vxu-ctk", "vxu-tracker", "release", "id"}};
  const auto discoverer = NewHookDiscoverer(hook);
  EXPECT_EQ(*discoverer->Hooks(), std::vector<Hook>{hook});
  EXPECT_TRUE(discoverer->Devices()->empty());
  EXPECT_TRUE(discoverer->Mounts()->empty());
  EXPECT_TRUE(discoverer->AdditionalGIDs()->empty());
}

std::vector<Hook> joined(std::vector<Hook> hooks) {
  auto inner = std::make_shared<FakeDiscover>();
  inner->hooks = std::move(hooks);
  return *NewJoinedSymlinkHooks(inner)->Hooks();
}

const std::string ctk = "/usr/bin/vxu-ctk";
const Hook tarvexLink = CreateSymlinkHook(ctk, {"/usr/local/tarvex::/opt/tarvex"});
const Hook byPathLinks = CreateSymlinkHook(
    ctk, {"../card1::/dev/dri/by-path/pci-1-card", "../renderD129::/dev/dri/by-path/pci-1-render"});
const Hook release{"poststop", ctk, {"vxu-ctk", "vxu-tracker", "release", "c1"}};

TEST(JoinedSymlinkHooks, OneHookMakesTheLinksOfConsecutiveHooksInTheirOrder) {
  EXPECT_EQ(
      joined({tarvexLink, release, byPathLinks}),
      (std::vector<Hook>{CreateSymlinkHook(ctk, {"/usr/local/tarvex::/opt/tarvex",
                                                 "../card1::/dev/dri/by-path/pci-1-card",
                                                 "../renderD129::/dev/dri/by-path/pci-1-render"}),
                         release}));
}

TEST(JoinedSymlinkHooks, KeepsApartWhatOneRunWouldDoDifferently) {
  const Hook chmod{"createContainer", ctk, {"vxu-ctk", "hook", "chmod", "--mode", "755"}};
  const Hook otherProgram = CreateSymlinkHook("/usr/bin/vxu-cdi-hook", {"../card1::/dev/dri/x"});
  // The same path once more, spelled otherwise: a second run replaces the first link.
  const Hook samePath = CreateSymlinkHook(ctk, {"/usr/lib/tarvex::/opt//tarvex/"});
  Hook hostRoot = byPathLinks;
  hostRoot.Args.insert(hostRoot.Args.begin() + 3, {"--host-root", "/host"});
  Hook prestart = byPathLinks;
  prestart.Lifecycle = "prestart";
  for (const auto& second : {chmod, otherProgram, samePath, hostRoot, prestart}) {
    EXPECT_EQ(joined({tarvexLink, second}), (std::vector<Hook>{tarvexLink, second}))
        << testing::PrintToString(second.Args);
  }
  // Another hook between two link hooks keeps them apart: their order around it stays.
  EXPECT_EQ(joined({tarvexLink, chmod, byPathLinks}),
            (std::vector<Hook>{tarvexLink, chmod, byPathLinks}));
}

TEST(JoinedSymlinkHooks, PassesTheOtherFindingsAndErrorsThrough) {
  auto inner = std::make_shared<FakeDiscover>();
  inner->devices = std::vector<Device>{{"/dev/kfd", "/dev/kfd"}};
  inner->hooks = Fail(Error("no hooks"));
  const auto discoverer = NewJoinedSymlinkHooks(inner);
  EXPECT_EQ(*discoverer->Devices(), inner->devices.value());
  EXPECT_EQ(discoverer->Hooks().error().Text(), "no hooks");
}

}  // namespace
}  // namespace vxu::discover
