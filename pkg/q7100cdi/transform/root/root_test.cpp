/*
 * Tests the host-side and container-side moves on one sample specification, the prefix rule, and
 * the case of equal roots. The sample has hooks of four kinds, so the tests can show which
 * programs and arguments move and which stay.
 */
#include "pkg/q7100cdi/transform/root/root.h"

#include <gtest/gtest.h>

#include "pkg/q7100cdi/transform/noop/noop.h"

namespace vxu::q7100cdi::transform::root {
namespace {

using Args = std::vector<std::string>;

cdi::Spec sample() {
  cdi::Spec spec;
  spec.devices = {{.name = "0"}};
  auto& edits = spec.devices[0].containerEdits;
  edits.deviceNodes = {{.path = "/dev/kfd"}};
  edits.mounts = {{.hostPath = "/usr/local/tarvex", .containerPath = "/usr/local/tarvex"}};
  // The hooks cover the combinations: startContainer has both program and arguments in the
  // container, createContainer only its arguments, and poststop and prestart neither.
  edits.hooks = {
      {.hookName = "startContainer", .path = "/bin/in-container", .args = {"/a"}},
      {.hookName = "poststop", .path = "/usr/bin/vxu-ctk", .args = {"vxu-ctk", "/var/x", "/a::/b"}},
      {.hookName = "createContainer",
       .path = "/usr/bin/vxu-ctk",
       .args = {"vxu-ctk", "--link", "/a::/b"}},
      {.hookName = "prestart", .path = "/usr/bin/p", .args = {"/p"}}};
  edits.env = {"PATH=/usr/bin"};
  // "/usrx/y" shares the text "/usr" but is not below that directory; the prefix test depends on
  // it.
  spec.containerEdits.mounts = {{.hostPath = "/usrx/y", .containerPath = "/c"}};
  return spec;
}

TEST(RootTransform, HostSideMovesHostPathsAndNonContainerHookArgs) {
  auto spec = sample();
  ASSERT_TRUE(New({.root = "/", .targetRoot = "/host"})->Transform(&spec));
  const auto& edits = spec.devices[0].containerEdits;
  // The sample sets no host path, so it is taken from "/dev/kfd" and then moved.
  EXPECT_EQ(edits.deviceNodes[0].hostPath, "/host/dev/kfd");
  EXPECT_EQ(edits.deviceNodes[0].path, "/dev/kfd");
  EXPECT_EQ(edits.mounts[0].hostPath, "/host/usr/local/tarvex");
  EXPECT_EQ(edits.hooks[0].path, "/bin/in-container");
  EXPECT_EQ(edits.hooks[0].args, Args{"/a"});
  EXPECT_EQ(edits.hooks[1].path, "/host/usr/bin/vxu-ctk");
  EXPECT_EQ(edits.hooks[1].args, (Args{"vxu-ctk", "/host/var/x", "/host/a::/host/b"}));
  EXPECT_EQ(edits.hooks[2].path, "/host/usr/bin/vxu-ctk");
  // These are container paths for a createContainer hook, so only the program above has moved.
  EXPECT_EQ(edits.hooks[2].args, (Args{"vxu-ctk", "--link", "/a::/b"}));
  EXPECT_EQ(edits.env, Args{"PATH=/usr/bin"});
}

TEST(RootTransform, PlainTextPrefixMatch) {
  auto spec = sample();
  ASSERT_TRUE(New({.root = "/usr", .targetRoot = "/t"})->Transform(&spec));
  // Removing "/usr" leaves "x/y", which is joined to "/t".
  EXPECT_EQ(spec.containerEdits.mounts[0].hostPath, "/t/x/y");
}

TEST(RootTransform, ContainerSideMovesContainerPathsAndContainerHookArgs) {
  auto spec = sample();
  ASSERT_TRUE(
      New({.root = "/", .targetRoot = "/ctr", .relativeTo = "container"})->Transform(&spec));
  const auto& edits = spec.devices[0].containerEdits;
  EXPECT_EQ(edits.deviceNodes[0].path, "/ctr/dev/kfd");
  // The container-side transform does not fill in a missing host path.
  EXPECT_TRUE(edits.deviceNodes[0].hostPath.empty());
  EXPECT_EQ(edits.mounts[0].containerPath, "/ctr/usr/local/tarvex");
  EXPECT_EQ(edits.hooks[0].path, "/ctr/bin/in-container");
  EXPECT_EQ(edits.hooks[2].path, "/usr/bin/vxu-ctk");
  EXPECT_EQ(edits.hooks[2].args, (Args{"vxu-ctk", "--link", "/ctr/a::/ctr/b"}));
  EXPECT_EQ(edits.hooks[3].args, Args{"/p"});
  EXPECT_EQ(edits.hooks[3].path, "/usr/bin/p");
}

TEST(RootTransform, EqualRootsAreTheNoop) {
  const auto transformer = New({.root = "/x", .targetRoot = "/x", .relativeTo = "container"});
  EXPECT_NE(dynamic_cast<const noop::Noop*>(transformer.get()), nullptr);
  // Default options have two equal roots, hence the no-op as well.
  EXPECT_NE(dynamic_cast<const noop::Noop*>(New({}).get()), nullptr);
}

}  // namespace
}  // namespace vxu::q7100cdi::transform::root
