/*
 * Checks the identity text of entities and each normalizing transform by itself, on small
 * specifications built in memory. The identity cases come first because deduplication and
 * simplification both rest on them. Each later test runs one transform directly, not through the
 * chain, so a failure points at that step.
 */
#include "pkg/q7100cdi/transform/simplify.h"

#include <gtest/gtest.h>

namespace vxu::q7100cdi::transform {
namespace {

// With no permissions given the field is left out of the identity, leaving only the path.
cdi::DeviceNode node(std::string path, std::string permissions = "") {
  return cdi::DeviceNode{.path = std::move(path), .permissions = std::move(permissions)};
}

TEST(EntityId, EmptyAndZeroFieldsDoNotCount) {
  EXPECT_EQ(EntityId(node("/dev/kfd")), R"({"path":"/dev/kfd"})");
  cdi::DeviceNode zeroMajor = node("/dev/kfd");
  zeroMajor.major = 0;
  EXPECT_EQ(EntityId(zeroMajor), EntityId(node("/dev/kfd")));
  // File mode and uid are set to 0 on purpose: being optional fields, they must appear in the
  // text, unlike the zero major above.
  cdi::DeviceNode full{.path = "/p",
                       .hostPath = "/h",
                       .type = "c",
                       .major = 226,
                       .minor = 1,
                       .fileMode = 0,
                       .permissions = "rw",
                       .uid = 0,
                       .gid = 44};
  EXPECT_EQ(EntityId(full),
            R"({"path":"/p","hostPath":"/h","type":"c","major":226,"minor":1,"fileMode":0,)"
            R"("permissions":"rw","uid":0,"gid":44})");
  // The empty `args` and `env` lists leave no key behind.
  EXPECT_EQ(EntityId(cdi::Hook{.hookName = "poststop", .path = "/x", .timeout = 5}),
            R"({"hookName":"poststop","path":"/x","timeout":5})");
  EXPECT_EQ(EntityId(cdi::Mount{.hostPath = "/a", .containerPath = "/b", .options = {"ro"}}),
            R"({"hostPath":"/a","containerPath":"/b","options":["ro"]})");
}

TEST(Dedupe, KeepsFirstOccurrencesEverywhere) {
  cdi::Spec spec;
  // The repeat is not next to its first occurrence and is still found. "A=2" survives because the
  // whole entry is compared, not just the variable name.
  spec.containerEdits.env = {"A=1", "A=2", "A=1"};
  spec.devices.push_back({.name = "0"});
  // The same path with other permissions is a different node, so only the third entry is dropped.
  spec.devices[0].containerEdits.deviceNodes = {node("/dev/x", "rw"), node("/dev/x", "r"),
                                                node("/dev/x", "rw")};
  ASSERT_TRUE(Deduplicator{}.Transform(&spec));
  EXPECT_EQ(spec.containerEdits.env, (std::vector<std::string>{"A=1", "A=2"}));
  EXPECT_EQ(spec.devices[0].containerEdits.deviceNodes,
            (std::vector<cdi::DeviceNode>{node("/dev/x", "rw"), node("/dev/x", "r")}));
  // A null specification is accepted and counts as success.
  EXPECT_TRUE(Deduplicator{}.Transform(nullptr));
}

TEST(Simplify, RemovesCommonEntitiesButNeverEmptiesADevice) {
  cdi::Spec spec;
  spec.containerEdits.deviceNodes = {node("/dev/kfd")};
  spec.containerEdits.env = {"VXU_VISIBLE_DEVICES=void"};
  spec.devices.push_back({.name = "0"});
  // Device 0 has a node of its own besides the common one, so the common one can go.
  spec.devices[0].containerEdits.deviceNodes = {node("/dev/kfd"), node("/dev/dri/card0")};
  spec.devices.push_back({.name = "1"});
  // Device 1 has only the common node; removing it would leave just the group ID.
  spec.devices[1].containerEdits.deviceNodes = {node("/dev/kfd")};
  spec.devices[1].containerEdits.additionalGids = {44};

  ASSERT_TRUE(Simplifier{}.Transform(&spec));
  EXPECT_EQ(spec.devices[0].containerEdits.deviceNodes,
            std::vector<cdi::DeviceNode>{node("/dev/dri/card0")});
  EXPECT_EQ(spec.devices[1].containerEdits.deviceNodes,
            std::vector<cdi::DeviceNode>{node("/dev/kfd")})
      << "group IDs alone do not keep a device from being emptied, so the removal is undone";
}

TEST(Sorter, ByPathDepthThenPathAndDevicesByName) {
  cdi::Spec spec;
  // Digits sort before letters in the text comparison, giving "0", "1", "all", "kpx-9".
  spec.devices = {{.name = "kpx-9"}, {.name = "1"}, {.name = "all"}, {.name = "0"}};
  // The two paths with 2 slashes go before the two with 3, and each pair is then ordered by text.
  spec.containerEdits.deviceNodes = {node("/dev/dri/renderD128"), node("/dev/mem"),
                                     node("/dev/dri/card0"), node("/dev/kfd")};
  // Uncleaned, the second path has 4 slashes and would come after the first with its 3. Cleaned,
  // it has 2 and comes first.
  spec.containerEdits.mounts = {{.hostPath = "/h", .containerPath = "/usr/local/tarvex"},
                                {.hostPath = "/h", .containerPath = "/opt//tarvex/"}};
  ASSERT_TRUE(Sorter{}.Transform(&spec));
  std::vector<std::string> names, paths;
  for (const auto& device : spec.devices)
    names.push_back(device.name);
  for (const auto& n : spec.containerEdits.deviceNodes)
    paths.push_back(n.path);
  EXPECT_EQ(names, (std::vector<std::string>{"0", "1", "all", "kpx-9"}));
  EXPECT_EQ(paths, (std::vector<std::string>{"/dev/kfd", "/dev/mem", "/dev/dri/card0",
                                             "/dev/dri/renderD128"}));
  // Cleaning serves only the comparison; the stored path keeps its extra slashes.
  EXPECT_EQ(spec.containerEdits.mounts.front().containerPath, "/opt//tarvex/");
}

}  // namespace
}  // namespace vxu::q7100cdi::transform
