/*
 * Runs the hook, seccomp and capability modifiers one at a time on hand-written specifications.
 * Each is checked both for what it changes and for what it must leave alone, including
 * specifications that lack the section it works on.
 */
#include <gtest/gtest.h>

#include "internal/logger/recorder.h"
#include "internal/modifier/cap_modifier.h"
#include "internal/modifier/hook_remover.h"
#include "internal/modifier/seccomp_remover.h"

namespace vxu::modifier {
namespace {

using json = nlohmann::ordered_json;

// The same programs also appear at createRuntime and poststop, where they must survive, and the
// "-extra" name guards against matching by prefix.
TEST(HookRemover, DropsOnlyRuntimeHookProgramsAtPrestart) {
  json spec = json::parse(R"({"hooks":{
    "prestart":[{"path":"/usr/bin/zmr-container-runtime-hook","args":["a"]},
                {"path":"/usr/local/bin/hook-a"},
                {"path":"/usr/bin/zmr-container-toolkit"},
                {"path":"/usr/bin/zmr-container-toolkit-extra"}],
    "createRuntime":[{"path":"/usr/bin/zmr-container-runtime-hook"}],
    "poststop":[{"path":"/usr/bin/zmr-container-toolkit"}]}})");
  auto logger = std::make_shared<logger::Recorder>();
  ASSERT_TRUE(NewZMRContainerRuntimeHookRemover(logger)->Modify(spec));

  EXPECT_EQ(spec["hooks"]["prestart"], json::parse(R"([{"path":"/usr/local/bin/hook-a"},
                                                      {"path":"/usr/bin/zmr-container-toolkit-extra"}])"));
  EXPECT_EQ(spec["hooks"]["createRuntime"].size(), 1u);
  EXPECT_EQ(spec["hooks"]["poststop"].size(), 1u);
  const auto debug = logger->Messages(logger::Level::Debug);
  // Two removals and one closing update make three lines.
  ASSERT_EQ(debug.size(), 3u);
  EXPECT_EQ(debug[0], "Removing hook {/usr/bin/zmr-container-runtime-hook [a] [] <nil>}");
  EXPECT_EQ(debug[2],
            "Updating 'prestart' hooks to [{/usr/local/bin/hook-a [] [] <nil>} "
            "{/usr/bin/zmr-container-toolkit-extra [] [] <nil>}]");
}

TEST(HookRemover, NothingToRemoveChangesAndLogsNothing) {
  json spec = json::parse(R"({"hooks":{"prestart":[{"path":"/bin/x"}]}})");
  const json before = spec;
  auto logger = std::make_shared<logger::Recorder>();
  ASSERT_TRUE(NewZMRContainerRuntimeHookRemover(logger)->Modify(spec));
  // A specification without "hooks" must not gain the section just by being inspected.
  json bare = json::object();
  ASSERT_TRUE(NewZMRContainerRuntimeHookRemover(logger)->Modify(bare));
  EXPECT_EQ(spec, before);
  EXPECT_EQ(bare, json::object());
  EXPECT_TRUE(logger->Entries().empty());
}

// Both profiles go together or not at all, depending on the "linux" section.
TEST(SeccompRemover, RemovesProfilesOnlyWithLinuxSection) {
  json spec = json::parse(R"({"process":{"apparmorProfile":"docker-default"},
                             "linux":{"seccomp":{"defaultAction":"SCMP_ACT_ERRNO"},"namespaces":[]}})");
  auto logger = std::make_shared<logger::Recorder>();
  ASSERT_TRUE(NewSeccompRemover(logger)->Modify(spec));
  // The AppArmor member is erased rather than set to an empty text, and "namespaces" beside
  // seccomp is kept.
  EXPECT_EQ(spec, json::parse(R"({"process":{},"linux":{"namespaces":[]}})"));
  EXPECT_EQ(
      logger->Messages(logger::Level::Info),
      std::vector<std::string>{"Remove linux.seccomp in OCI spec and Process.ApparmorProfile"});

  // Without "linux" the modifier returns early, so the AppArmor profile stays as well.
  json noLinux = json::parse(R"({"process":{"apparmorProfile":"docker-default"}})");
  const json before = noLinux;
  ASSERT_TRUE(NewSeccompRemover(logger)->Modify(noLinux));
  EXPECT_EQ(noLinux, before);
}

// CAP_KILL is dropped and the two additions follow. In "bounding" CAP_SYS_RAWIO is already present
// and keeps its place, so only CAP_IPC_LOCK is appended.
TEST(CapModifier, AddsOnceToBoundingEffectivePermittedOnly) {
  json spec = json::parse(R"({"process":{"capabilities":{
    "bounding":["CAP_CHOWN","CAP_SYS_RAWIO","CAP_KILL"],"effective":["CAP_CHOWN"],
    "inheritable":["CAP_CHOWN"],"ambient":["CAP_CHOWN"]}}})");
  auto logger = std::make_shared<logger::Recorder>();
  ASSERT_TRUE(
      NewCapModifier(logger, {"CAP_SYS_RAWIO", "CAP_IPC_LOCK"}, {"CAP_KILL"})->Modify(spec));
  const auto& caps = spec["process"]["capabilities"];
  EXPECT_EQ(caps["bounding"], json::parse(R"(["CAP_CHOWN","CAP_SYS_RAWIO","CAP_IPC_LOCK"])"));
  EXPECT_EQ(caps["effective"], json::parse(R"(["CAP_CHOWN","CAP_SYS_RAWIO","CAP_IPC_LOCK"])"));
  // "permitted" was absent from the input and is created with just the additions.
  EXPECT_EQ(caps["permitted"], json::parse(R"(["CAP_SYS_RAWIO","CAP_IPC_LOCK"])"));
  // The inheritable and ambient sets pass through unchanged.
  EXPECT_EQ(caps["inheritable"], json::parse(R"(["CAP_CHOWN"])"));
  EXPECT_EQ(caps["ambient"], json::parse(R"(["CAP_CHOWN"])"));
}

// The capability sets are filled in only inside an existing "capabilities" section; "process"
// alone is not enough.
TEST(CapModifier, WithoutCapabilitiesSectionCreatesNothing) {
  json spec = json::parse(R"({"process":{"args":["sh"]}})");
  const json before = spec;
  ASSERT_TRUE(
      NewCapModifier(std::make_shared<logger::Recorder>(), {"CAP_SYS_RAWIO"}, {})->Modify(spec));
  EXPECT_EQ(spec, before);
}

}  // namespace
}  // namespace vxu::modifier
