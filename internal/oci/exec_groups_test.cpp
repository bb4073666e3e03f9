/*
 * Exercises the pieces of the group hand-over one by one. The record test follows one file under a
 * temporary tree: absent, written, read, removed, then filled with bad text. The parser test feeds
 * whole command lines through ParseShimCommand first, so the subcommand index comes from real
 * parsing and not from the table. The last test adds groups to process documents and compares
 * their serialized text.
 */
#include "internal/oci/exec_groups.h"

#include <gtest/gtest.h>

#include "internal/testsupport/temp_tree.h"

namespace vxu::oci {
namespace {

using Args = std::vector<std::string>;
using testsupport::TempTree;

TEST(ExecGroupsRecord, WriteReadRemoveAndNames) {
  TempTree tree;
  // Two levels deep, as Write can make both the record's directory and its parent when its first
  // attempt finds them missing.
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

  // Written without Write to get a bad word in: the valid 44 before it is not returned, the whole
  // read fails.
  testsupport::WriteText(record->Path(), "44 x\n");
  const auto bad = record->Read();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), fmt::format("read {}: not a group number: 'x'", record->Path()));

  // 201 bytes is one more than the longest identifier accepted.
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
    // ASSERT rather than EXPECT, as the lines below read both optionals once `got` has a value.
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
  // The repeated 44 goes in once, and comparing text also pins the order of the members.
  EXPECT_EQ(bare.dump(), R"({"user":{"uid":0,"gid":0,"additionalGids":[44,4242]}})");
  Specification some = Specification::parse(
      R"({"user":{"uid":1000,"gid":1000,"additionalGids":[4242]},"args":["id"]})");
  EXPECT_TRUE(AddGroupsToProcess(some, {44, 4242}));
  EXPECT_EQ(some.dump(),
            R"({"user":{"uid":1000,"gid":1000,"additionalGids":[4242,44]},"args":["id"]})");
  // 44 was added by the call above, so nothing is missing now.
  EXPECT_FALSE(AddGroupsToProcess(some, {44}));
}

}  // namespace
}  // namespace vxu::oci
