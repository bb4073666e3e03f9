#include "internal/oci/exec_groups.h"

#include <gtest/gtest.h>

#include "internal/logger/recorder.h"
#include "internal/oci/runtime_modifier.h"
#include "internal/oci/spec_file.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::oci {
namespace {

using Args = std::vector<std::string>;
using testsupport::TempTree;

struct RecordingRuntime : Runtime {
  Result<> Exec(const Args& args) const override {
    calls.push_back(args);
    return {};
  }
  mutable std::vector<Args> calls;
};

TEST(ExecGroupsRecord, WriteReadRemoveAndNames) {
  TempTree tree;
  const std::string dir = tree.Path("run/exec-groups");
  const auto record = ExecGroupsRecord::For(dir, "/run/runc", "c1");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Read().value(), Gids{});
  ASSERT_TRUE(record->Write({44, 4242}));
  EXPECT_EQ(testsupport::ModeOf(dir) & 07777, 0700u);
  EXPECT_EQ(record->Read().value(), (Gids{44, 4242}));
  // Another runtime root, or another container, has a record of its own.
  EXPECT_NE(ExecGroupsRecord::For(dir, "/run/other", "c1")->Path(), record->Path());
  EXPECT_EQ(ExecGroupsRecord::For(dir, "/run/other", "c1")->Read().value(), Gids{});
  EXPECT_EQ(ExecGroupsRecord::For(dir, "/run/runc", "c2")->Read().value(), Gids{});
  ASSERT_TRUE(record->Remove());
  EXPECT_EQ(record->Read().value(), Gids{});
  EXPECT_TRUE(record->Remove());

  testsupport::WriteText(record->Path(), "44 x\n");
  const auto bad = record->Read();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), fmt::format("read {}: not a group number: 'x'", record->Path()));

  for (const std::string& id :
       std::vector<std::string>{"", ".", "..", "a/b", std::string(201, 'x')})
    EXPECT_FALSE(ExecGroupsRecord::For(dir, "", id)) << id;
  EXPECT_FALSE(ExecGroupsRecord::For("", "", "c1"));
}

TEST(ParseExecCommand, ContainerProcessAndGivenGroups) {
  struct Case {
    Args args;
    std::optional<ExecCommand> want;
  } cases[] = {
      {{"runc", "--root", "/r", "exec", "--process", "/tmp/p.json", "--detach", "--pid-file", "/p",
        "c1"},
       ExecCommand{.containerId = "c1", .processFile = "/tmp/p.json"}},
      {{"runc", "exec", "-p=/p.json", "-t", "c1"},
       ExecCommand{.containerId = "c1", .processFile = "/p.json"}},
      {{"runc", "exec", "--user", "1000:1000", "-g", "44", "--additional-gids=7", "c1", "sh", "-c",
        "id"},
       ExecCommand{.containerId = "c1"}},
      {{"runc", "exec", "--env", "A=-x", "--", "c1", "ls"}, ExecCommand{.containerId = "c1"}},
      // An option the shim does not know: the container cannot be found safely.
      {{"runc", "exec", "--new-option", "x", "c1"}, std::nullopt},
      {{"runc", "exec", "--process"}, std::nullopt},
      {{"runc", "exec"}, std::nullopt},
      {{"runc", "state", "c1"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string line = fmt::format("{}", fmt::join(c.args, " "));
    const auto got = ParseExecCommand(ParseShimCommand(c.args));
    ASSERT_EQ(got.has_value(), c.want.has_value()) << line;
    if (!got)
      continue;
    EXPECT_EQ(got->containerId, c.want->containerId) << line;
    EXPECT_EQ(got->processFile, c.want->processFile) << line;
  }
}

TEST(AddGroupsToProcess, AddsWhatIsMissingOnce) {
  Specification bare = Specification::object();
  EXPECT_TRUE(AddGroupsToProcess(bare, {44, 44, 4242}));
  EXPECT_EQ(bare.dump(), R"({"user":{"uid":0,"gid":0,"additionalGids":[44,4242]}})");
  Specification some = Specification::parse(
      R"({"user":{"uid":1000,"gid":1000,"additionalGids":[4242]},"args":["id"]})");
  EXPECT_TRUE(AddGroupsToProcess(some, {44, 4242}));
  EXPECT_EQ(some.dump(),
            R"({"user":{"uid":1000,"gid":1000,"additionalGids":[4242,44]},"args":["id"]})");
  EXPECT_FALSE(AddGroupsToProcess(some, {44}));
}

TEST(ExecGroupsRuntime, TheProcessFileGetsTheGroups) {
  TempTree tree;
  auto log = std::make_shared<logger::Recorder>();
  auto lowLevel = std::make_shared<RecordingRuntime>();
  const std::string process = tree.WriteFile(
      "engine/process.json", R"({"user":{"uid":1000,"gid":1000},"x-unknown":1.50,"args":["id"]})");
  const Args withFile{"runc", "exec", "--process", process, "--detach", "c1"};
  const auto fromFile = ParseExecCommand(ParseShimCommand(withFile)).value();
  ASSERT_TRUE(NewExecGroupsRuntime(log, lowLevel, fromFile, {44, 4242})->Exec(withFile));
  EXPECT_EQ(testsupport::ReadText(process),
            R"({"user":{"uid":1000,"gid":1000,"additionalGids":[44,4242]},"x-unknown":1.50,)"
            R"("args":["id"]})"
            "\n");
  EXPECT_TRUE(
      log->Has(logger::Level::Info,
               "Adding supplementary groups [44 4242] to the exec process of container c1"));

  EXPECT_EQ(lowLevel->calls, std::vector<Args>{withFile});

  // A process file that is a link is refused, as a bundle's config.json is.
  const std::string linked = tree.Symlink("engine/linked.json", process);
  const Args viaLink{"runc", "exec", "--process", linked, "c1"};
  const auto refused =
      NewExecGroupsRuntime(log, lowLevel, ParseExecCommand(ParseShimCommand(viaLink)).value(), {5})
          ->Exec(viaLink);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Text().starts_with(
      "error adding the container's groups to the process of the exec: "))
      << refused.error().Text();
  EXPECT_EQ(lowLevel->calls.size(), 1u);
}

struct AddGroups : SpecModifier {
  Gids gids;
  Result<> Modify(Specification& spec) const override {
    for (const uint32_t gid : gids)
      spec["process"]["user"]["additionalGids"].push_back(gid);
    return {};
  }
};

// The create records what it added, not what the container asked for itself; a create that adds
// nothing removes the record an older container of the same name left.
TEST(ExecGroupsRuntime, CreateRecordsTheInjectedGroups) {
  TempTree tree;
  const std::string config = tree.WriteFile(
      "bundle/config.json", R"({"process":{"user":{"uid":1000,"gid":1000,"additionalGids":[7]}}})");
  const auto record = ExecGroupsRecord::For(tree.Path("records"), "", "c1").value();
  auto log = std::make_shared<logger::Recorder>();
  auto lowLevel = std::make_shared<RecordingRuntime>();
  auto adding = std::make_shared<AddGroups>();
  adding->gids = {7, 44, 4242};
  ASSERT_TRUE(NewModifyingRuntimeWrapper(log, lowLevel, NewFileSpec(config), adding, record)
                  ->Exec({"runc", "create", "c1"}));
  EXPECT_EQ(record.Read().value(), (Gids{44, 4242}));

  ASSERT_TRUE(NewModifyingRuntimeWrapper(log, lowLevel, NewFileSpec(config),
                                         std::make_shared<AddGroups>(), record)
                  ->Exec({"runc", "create", "c1"}));
  EXPECT_EQ(record.Read().value(), Gids{});
}

}  // namespace
}  // namespace vxu::oci
