/*
 * Feeds one YAML specification through the root transform and checks which paths move. The shared
 * input mixes paths that belong to the host with paths that belong to the container, and the cases
 * move one side at a time and expect the other to stay. The remaining cases cover equal roots, the
 * output file, error texts and the flag check.
 */
#include "cmd/vxu-ctk/cdi/transform/root/root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "internal/testsupport/temp_tree.h"
#include "pkg/cdi/codec.h"

namespace vxu::ctk::cdi::transform::root {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The three hooks differ on purpose: one runs inside the container, one has host paths as
// arguments, and one runs on the host with container paths as arguments.
constexpr std::string_view input = R"(---
cdiVersion: "0.6.0"
kind: qo.com/kpx
devices:
  - name: "0"
    containerEdits:
      deviceNodes:
        - path: /dev/kfd
      hooks:
        - hookName: startContainer
          path: /usr/bin/vxu-cdi-hook
          args: [vxu-cdi-hook, /start]
        - hookName: poststop
          path: /usr/bin/vxu-ctk
          args: [vxu-ctk, vxu-tracker, release, /a::/b]
        - hookName: createContainer
          path: /usr/bin/vxu-cdi-hook
          args: [vxu-cdi-hook, create-symlinks, --link, /a::/b]
containerEdits:
  additionalGids: [44]
  mounts:
    - hostPath: /usr/local/tarvex
      containerPath: /usr/local/tarvex
)";

// Runs the command from string to string and parses what it wrote, so the cases compare
// specifications and not YAML text.
Result<vxu::cdi::Spec> transformed(const Options& opts) {
  std::istringstream in{std::string(input)};
  std::ostringstream out;
  if (auto done = root::Run(opts, in, out); !done)
    return Fail(done.error());
  return vxu::cdi::ParseSpec(out.str());
}

TEST(TransformRoot, HostRootMovesHostPaths) {
  const auto spec = transformed({.from = "/", .to = "/host"});
  ASSERT_TRUE(spec) << spec.error().Text();
  EXPECT_EQ(spec->cdiVersion, "0.6.0");
  const auto& edits = spec->devices.at(0).containerEdits;
  EXPECT_EQ(edits.deviceNodes.at(0).path, "/dev/kfd");
  // The input gives only `path`. Moving the host side leaves that alone and adds a hostPath, since
  // the two now differ.
  EXPECT_EQ(edits.deviceNodes.at(0).hostPath, "/host/dev/kfd");
  // A startContainer hook is resolved inside the container, so neither its path nor its arguments
  // follow the host root.
  EXPECT_EQ(edits.hooks.at(0).path, "/usr/bin/vxu-cdi-hook");
  EXPECT_THAT(edits.hooks.at(0).args, ElementsAre("vxu-cdi-hook", "/start"));
  EXPECT_EQ(edits.hooks.at(1).path, "/host/usr/bin/vxu-ctk");
  // Both sides of "::" are moved: /a::/b becomes /host/a::/host/b.
  EXPECT_THAT(edits.hooks.at(1).args,
              ElementsAre("vxu-ctk", "vxu-tracker", "release", "/host/a::/host/b"));
  // The program is on the host and moves; the link it is told to create lies in the container and
  // stays.
  EXPECT_EQ(edits.hooks.at(2).path, "/host/usr/bin/vxu-cdi-hook");
  EXPECT_THAT(edits.hooks.at(2).args,
              ElementsAre("vxu-cdi-hook", "create-symlinks", "--link", "/a::/b"));
  EXPECT_EQ(spec->containerEdits.mounts.at(0).hostPath, "/host/usr/local/tarvex");
  // The input has additionalGids: [44]; the written specification is expected without them.
  EXPECT_TRUE(spec->containerEdits.additionalGids.empty());
}

// The mirror image of the host case: hook programs and the tracker's arguments stay, while device
// nodes, links and mount targets move.
TEST(TransformRoot, ContainerRootMovesContainerPaths) {
  const auto spec = transformed({.from = "/", .relativeTo = "container", .to = "/c"});
  ASSERT_TRUE(spec) << spec.error().Text();
  const auto& edits = spec->devices.at(0).containerEdits;
  EXPECT_EQ(edits.deviceNodes.at(0).path, "/c/dev/kfd");
  EXPECT_EQ(edits.hooks.at(1).path, "/usr/bin/vxu-ctk");
  EXPECT_THAT(edits.hooks.at(1).args, ElementsAre("vxu-ctk", "vxu-tracker", "release", "/a::/b"));
  EXPECT_THAT(edits.hooks.at(2).args,
              ElementsAre("vxu-cdi-hook", "create-symlinks", "--link", "/c/a::/c/b"));
  EXPECT_EQ(spec->containerEdits.mounts.at(0).containerPath, "/c/usr/local/tarvex");
}

TEST(TransformRoot, EqualRootsGiveTheInputBack) {
  auto want = vxu::cdi::ParseSpec(input);
  ASSERT_TRUE(want);
  // Dropped from the expected value because the output does not carry them, even when no path
  // changes.
  want->containerEdits.additionalGids.clear();
  EXPECT_EQ(*transformed({.from = "/x", .to = "/x"}), *want);
  // With default options both roots are empty, and so equal.
  EXPECT_EQ(*transformed({}), *want);
}

TEST(TransformRoot, WritesTheOutputFile) {
  testsupport::TempTree tree;
  std::istringstream in{std::string(input)};
  std::ostringstream out;
  ASSERT_TRUE(root::Run({.from = "/", .output = tree.Path("host.yaml"), .to = "/host"}, in, out));
  // A named output file takes the place of the stream, which must stay empty.
  EXPECT_EQ(out.str(), "");
  const auto written = vxu::cdi::ReadSpecFile(tree.Path("host.yaml"));
  ASSERT_TRUE(written) << written.error().Text();
  EXPECT_EQ(written->devices.at(0).containerEdits.deviceNodes.at(0).hostPath, "/host/dev/kfd");
}

TEST(TransformRoot, ReportsInputProblems) {
  std::istringstream in("kind: [\n");
  std::ostringstream out;
  const auto broken = root::Run({}, in, out);
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().Text(),
              testing::StartsWith("failed to load CDI specification: failed to parse CDI spec: "));

  // `in` was used up by the run above, which does not matter: a named input is read from its file.
  const auto missing = root::Run({.input = "/nonexistent/spec.yaml"}, in, out);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(),
            "failed to load CDI specification: failed to read spec contents: open "
            "/nonexistent/spec.yaml: No such file or directory");
}

// The match is exact, so a capital letter is enough to be refused.
TEST(TransformRoot, RelativeToIsHostOrContainerExactly) {
  EXPECT_TRUE(ValidateFlags({.relativeTo = "host"}));
  EXPECT_TRUE(ValidateFlags({.relativeTo = "container"}));
  const auto checked = ValidateFlags({.relativeTo = "Host"});
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().Text(), "invalid --relative-to value: Host");
}

}  // namespace
}  // namespace vxu::ctk::cdi::transform::root
