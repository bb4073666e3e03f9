/*
 * Checks the way from a discoverer's findings to container edits and on into an OCI specification,
 * with a FakeDiscover supplying the findings. The first tests look at the edits or the error text
 * that come back. The later ones run the modifier from NewSpecEdits on a small JSON specification,
 * where some values change again, such as repeated group IDs.
 */
#include "internal/edits/edits.h"

#include <gtest/gtest.h>

#include "internal/discover/testing_discover.h"
#include "internal/logger/recorder.h"

namespace vxu::edits {
namespace {

using discover::testing::FakeDiscover;

TEST(FromDiscoverer, ConvertsEachFindingInOrder) {
  FakeDiscover found;
  // Host path first, container path second. Equal paths must leave hostPath empty, while
  // "/run/drv/dev/kfd" differs from "/dev/kfd" and is kept. The two /dev/mem entries differ only
  // in this, which decides whether mode 0666 and "rw" are added.
  found.devices = std::vector<discover::Device>{{"/dev/dri/card0", "/dev/dri/card0"},
                                                {"/run/drv/dev/kfd", "/dev/kfd"},
                                                {"/dev/mem", "/dev/mem"},
                                                {"/dev/mem", "/dev/mem-alias"}};
  found.mounts = std::vector<discover::Mount>{{"/opt/tarvex", "/opt/tarvex", {"ro", "bind"}}};
  found.hooks = std::vector<discover::Hook>{{"poststop", "/usr/bin/vxu-ctk", {"vxu-ctk", "x"}}};
  // The repeat and the zero must survive this stage; they disappear only when the edits are
  // applied to a specification.
  found.gids = std::vector<uint32_t>{44, 44, 0};

  const auto edits = FromDiscoverer(std::make_shared<logger::Recorder>(), found);
  ASSERT_TRUE(edits);
  ASSERT_EQ(edits->deviceNodes.size(), 4u);
  EXPECT_EQ(edits->deviceNodes[0], (cdi::DeviceNode{.path = "/dev/dri/card0"}));
  EXPECT_EQ(edits->deviceNodes[1],
            (cdi::DeviceNode{.path = "/dev/kfd", .hostPath = "/run/drv/dev/kfd"}));
  EXPECT_EQ(edits->deviceNodes[2], (cdi::DeviceNode{.path = "/dev/mem"}))
      << "a /dev/mem whose host path was cleared gets no extra rights";
  EXPECT_EQ(edits->deviceNodes[3], (cdi::DeviceNode{.path = "/dev/mem-alias",
                                                    .hostPath = "/dev/mem",
                                                    .fileMode = 0666,
                                                    .permissions = "rw"}));
  EXPECT_EQ(edits->mounts.front(), (cdi::Mount{.hostPath = "/opt/tarvex",
                                               .containerPath = "/opt/tarvex",
                                               .options = {"ro", "bind"}}));
  EXPECT_EQ(
      edits->hooks.front(),
      (cdi::Hook{.hookName = "poststop", .path = "/usr/bin/vxu-ctk", .args = {"vxu-ctk", "x"}}));
  EXPECT_EQ(edits->additionalGids, (std::vector<uint32_t>{44, 44, 0}));
}

TEST(FromDiscoverer, NamesTheFailingOperation) {
  FakeDiscover found;
  found.hooks = Fail(Error("no hook program"));
  // With a null logger, the error has to come back before anything is logged.
  EXPECT_EQ(FromDiscoverer(nullptr, found).error().Text(),
            "failed to discover hooks: no hook program");
  // The hooks still fail as well, so the expected text also proves that devices are asked for
  // before hooks.
  found.devices = Fail(Error("no nodes"));
  EXPECT_EQ(NewSpecEdits(nullptr, found).error().Text(),
            "error constructing container edits: failed to discover devices: no nodes");
}

TEST(SpecEdits, LogsHeadingsAndAppliesThroughTheCdiLibrary) {
  FakeDiscover found;
  found.mounts = std::vector<discover::Mount>{{"/opt/tarvex", "/opt/tarvex", {"ro", "bind"}}};
  found.gids = std::vector<uint32_t>{44, 44, 0};
  auto logger = std::make_shared<logger::Recorder>();
  const auto modifier = NewSpecEdits(logger, found);
  ASSERT_TRUE(modifier);

  oci::Specification spec = nlohmann::ordered_json::parse(
      R"({"ociVersion":"1.2.1","process":{"user":{"uid":0,"gid":0}}})");
  ASSERT_TRUE(modifier.value()->Modify(spec));
  EXPECT_EQ(spec["mounts"].front()["destination"], "/opt/tarvex");
  // Applying the edits turns 44, 44, 0 into the single entry 44.
  EXPECT_EQ(spec["process"]["user"]["additionalGids"], nlohmann::ordered_json::parse("[44]"));
  // The headings appear even for empty lists, and the group IDs add no message at this level.
  EXPECT_EQ(logger->Messages(logger::Level::Info),
            (std::vector<std::string>{"Mounts:", "Mounting /opt/tarvex at /opt/tarvex",
                                      "Devices:", "Hooks:"}));
}

TEST(SpecEdits, HookWithoutLifecycleFailsTheApplication) {
  FakeDiscover found;
  found.hooks = std::vector<discover::Hook>{{"", "/bin/x", {"x"}}};
  const auto modifier = NewSpecEdits(std::make_shared<logger::Recorder>(), found);
  // The empty hook name passes construction; only Modify rejects it.
  ASSERT_TRUE(modifier);
  oci::Specification spec = nlohmann::ordered_json::object();
  EXPECT_EQ(modifier.value()->Modify(spec).error().Text(), R"(unknown hook name "")");
}

}  // namespace
}  // namespace vxu::edits
