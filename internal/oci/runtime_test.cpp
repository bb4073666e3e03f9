#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "internal/base/gofmt.h"
#include "internal/logger/levelled.h"
#include "internal/logger/recorder.h"
#include "internal/oci/exec_groups.h"
#include "internal/oci/runtime_low_level.h"
#include "internal/oci/runtime_modifier.h"
#include "internal/oci/runtime_path.h"
#include "internal/oci/runtime_syscall_exec.h"
#include "internal/oci/spec_file.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::oci {
namespace {

using Args = std::vector<std::string>;
using testsupport::TempTree;

// Keeps the argument lists it receives and reports success, so a test can check both what was
// forwarded and that nothing was.
struct RecordingRuntime : Runtime {
  Result<> Exec(const Args& args) const override {
    calls.push_back(args);
    return {};
  }
  // Mutable because Exec is const in the interface.
  mutable std::vector<Args> calls;
};

TEST(FindRuntime, CandidatesInOrder) {
  TempTree tree;
  const std::string tool = tree.WriteFile("bin/tool", "x", 0755);
  const std::string plain = tree.WriteFile("bin/plain", "x", 0644);
  const std::string dir = tree.MakeDir("bin/dir");
  auto log = std::make_shared<logger::Recorder>();
  EXPECT_EQ(FindRuntime(log, {tool}).value(), tool);
  EXPECT_EQ(FindRuntime(log, {dir, plain, "no-such-runtime-here", tool}).value(), tool);
  EXPECT_TRUE(log->Has(logger::Level::Debug, fmt::format("Found runtime binary '[{}]'", tool)));
  EXPECT_TRUE(log->Has(logger::Level::Debug,
                       "Runtime binary 'no-such-runtime-here' not found: pattern "
                       "no-such-runtime-here not found (targets=[])"));

  const auto none = FindRuntime(log, {dir, plain});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(),
            fmt::format("no runtime binary found from candidate list: [{} {}]", dir, plain));
  EXPECT_EQ(FindRuntime(log, {}).error().Text(),
            "at least one runtime candidate must be specified");
}

TEST(FindRuntime, BareNamesAreSearchedOnPath) {
  TempTree tree;
  const std::string tool = tree.WriteFile("bin/my-runc", "x", 0755);
  const std::string previous = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", tree.Path("bin").c_str(), 1);
  const auto found =
      FindRuntime(std::make_shared<logger::Recorder>(), {"docker-runc-missing", "my-runc"});
  ::setenv("PATH", previous.c_str(), 1);
  EXPECT_EQ(found.value(), tool);
}

// Without the debug log the search takes a shorter way; it must find what the logged search finds.
TEST(FindRuntime, QuietSearchFindsWhatTheLoggedSearchFinds) {
  TempTree tree;
  tree.WriteFile("a/plain", "x", 0644);
  tree.MakeDir("a/dir-named");
  tree.Symlink("a/dangling", "missing");
  tree.WriteFile("b/plain", "x", 0755);
  tree.WriteFile("b/dir-named/x", "x", 0755);
  tree.Symlink("b/dangling", "plain");
  tree.WriteFile("b/tool[1]", "x", 0755);
  tree.WriteFile("c/tool1", "x", 0700);
  const std::string a = tree.Path("a"), b = tree.Path("b"), c = tree.Path("c");
  const std::vector<std::string> paths = {
      fmt::format("{}:{}:{}", a, b, c),
      fmt::format("{}//:{}/./:{}/../c", a, b, b),  // entries that cleaning changes
      fmt::format(":{}:relative/bin:{}", c, b),    // empty and relative entries
      fmt::format("{}/*:{}", tree.Root(), c),      // a pattern among the entries
      fmt::format("/:{}/.:{}/..:{}", a, c, b),     // the root, and entries ending in "." or ".."
      "",
  };
  const std::vector<std::vector<std::string>> candidateLists = {
      {"plain"},   {"dir-named"},  {"dangling"},
      {"tool*"},   {"tool[1]"},    {"missing", "tool1"},
      {"b/plain"}, {b + "/plain"}, {a + "/plain", c + "/tool1"},
      {""},        {"."},          {".."},
  };
  const auto quiet = std::make_shared<logger::Levelled>(logger::Level::Info, logger::Format::Text,
                                                        std::vector<int>{});
  const auto telling = std::make_shared<logger::Recorder>();
  const std::string previous = std::getenv("PATH") ? std::getenv("PATH") : "";
  for (const auto& path : paths) {
    ::setenv("PATH", path.c_str(), 1);
    for (const auto& candidates : candidateLists) {
      const auto expected = FindRuntime(telling, candidates);
      const auto got = FindRuntime(quiet, candidates);
      ASSERT_EQ(got.has_value(), expected.has_value()) << path << " " << GoList(candidates);
      if (got) {
        EXPECT_EQ(*got, *expected) << path << " " << GoList(candidates);
      } else {
        EXPECT_EQ(got.error().Text(), expected.error().Text());
      }
    }
  }
  ::setenv("PATH", previous.c_str(), 1);
}

TEST(NewLowLevelRuntime, WrapsTheLocateError) {
  const auto got = NewLowLevelRuntime(std::make_shared<logger::Recorder>(), {"/nonexistent/runc"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(),
            "error locating runtime: no runtime binary found from candidate list: "
            "[/nonexistent/runc]");
}

TEST(NewRuntimeForPath, NeedsAnExecutableNonDirectory) {
  TempTree tree;
  auto log = std::make_shared<logger::Recorder>();
  const auto runtime = NewRuntimeForPath(log, tree.WriteFile("runc", "x", 0711));
  ASSERT_TRUE(runtime);
  // The factory returns the base type; the cast reaches Path() and, being to a reference, throws
  // if another type came back.
  EXPECT_EQ(dynamic_cast<const PathRuntime&>(**runtime).Path(), tree.Path("runc"));
  EXPECT_EQ(NewRuntimeForPath(log, tree.MakeDir("d")).error().Text(),
            fmt::format("specified path '{}' is not an executable file", tree.Path("d")));
  EXPECT_EQ(NewRuntimeForPath(log, tree.WriteFile("plain")).error().Text(),
            fmt::format("specified path '{}' is not an executable file", tree.Path("plain")));
  EXPECT_TRUE(NewRuntimeForPath(log, tree.Path("missing"))
                  .error()
                  .Text()
                  .starts_with(fmt::format("invalid path '{}': ", tree.Path("missing"))));
}

TEST(PathRuntime, ReplacesOnlyTheProgramName) {
  auto exec = std::make_shared<RecordingRuntime>();
  const PathRuntime runtime(std::make_shared<logger::Recorder>(), "/usr/bin/runc", exec);
  ASSERT_TRUE(
      runtime.Exec({"vxu-container-runtime", "--log", "x", "create", "--bundle", "b", "c1"}));
  // A list with only the program name leaves nothing to append after the path.
  ASSERT_TRUE(runtime.Exec({"vxu-container-runtime"}));
  EXPECT_EQ(exec->calls,
            (std::vector<Args>{{"/usr/bin/runc", "--log", "x", "create", "--bundle", "b", "c1"},
                               {"/usr/bin/runc"}}));
}

TEST(SyscallExec, ReplacesTheProcessOrReportsWhy) {
  // A successful exec does not return, so it runs in a child; status 7 comes from the new shell's
  // command, while 1 means that Exec came back.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)SyscallExec().Exec({"/bin/sh", "-c", "exit 7"});
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);

  // A failed execve leaves the process as it was, so no fork is needed here.
  EXPECT_EQ(SyscallExec().Exec({"/nonexistent/runc", "state"}).error().Text(),
            "cound not exec '/nonexistent/runc': No such file or directory");
}

struct SetHostname : SpecModifier {
  Result<> Modify(Specification& spec) const override {
    spec["hostname"] = "changed";
    return {};
  }
};
struct Failing : SpecModifier {
  Result<> Modify(Specification& spec) const override {
    // Changed before the failure, so that a wrongly written file would show "half-done".
    spec["hostname"] = "half-done";
    return Fail(Errorf("boom"));
  }
};

// Inside this unnamed namespace the fixture's name hides the class under test, which the tests
// therefore reach through NewModifyingRuntimeWrapper.
class ModifyingRuntime : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::WriteText(path, original); }
  std::string read() const { return testsupport::ReadText(path); }
  TempTree tree;
  // Initialised from tree, so it has to be declared after it.
  const std::string path = tree.Path("config.json");
  const std::string original = R"({"hostname":"a"})";
  std::shared_ptr<logger::Recorder> log = std::make_shared<logger::Recorder>();
  std::shared_ptr<RecordingRuntime> lowLevel = std::make_shared<RecordingRuntime>();
};

TEST_F(ModifyingRuntime, CreateIsModifiedThenForwardedUnchanged) {
  const auto runtime =
      NewModifyingRuntimeWrapper(log, lowLevel, NewFileSpec(path), std::make_shared<SetHostname>());
  // The wrapper looks at the arguments only for "create"; the file it edits is the one given to
  // NewFileSpec.
  const Args args{"vxu-container-runtime", "create", "--bundle", tree.Root(), "c1"};
  ASSERT_TRUE(runtime->Exec(args));
  EXPECT_EQ(read(), "{\"hostname\":\"changed\"}\n");
  EXPECT_EQ(lowLevel->calls, std::vector<Args>{args});
  EXPECT_TRUE(log->Has(logger::Level::Info, "Applied required modification to OCI specification"));
  EXPECT_TRUE(log->Has(logger::Level::Info, "Forwarding command to runtime"));
}

TEST_F(ModifyingRuntime, FailedModifierWritesNothingAndForwardsNothing) {
  const auto runtime =
      NewModifyingRuntimeWrapper(log, lowLevel, NewFileSpec(path), std::make_shared<Failing>());
  const auto got = runtime->Exec({"vxu-container-runtime", "create", "c1"});
  ASSERT_FALSE(got);
  // Exec adds the first prefix and modify() the second.
  EXPECT_EQ(got.error().Text(),
            "could not apply required modification to OCI specification: error modifying OCI "
            "spec: boom");
  EXPECT_EQ(read(), original);
  EXPECT_TRUE(lowLevel->calls.empty());
}

TEST_F(ModifyingRuntime, BrokenSpecIsReportedWithoutForwarding) {
  testsupport::WriteText(path, "{broken");
  const auto runtime =
      NewModifyingRuntimeWrapper(log, lowLevel, NewFileSpec(path), std::make_shared<SetHostname>());
  const auto got = runtime->Exec({"vxu-container-runtime", "create", "c1"});
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Text().starts_with(
      "could not apply required modification to OCI specification: error loading OCI "
      "specification for modification: "));
  EXPECT_EQ(read(), "{broken");
}

TEST_F(ModifyingRuntime, NoModifierIsTheRuntimeItself) {
  const auto runtime = NewModifyingRuntimeWrapper(log, lowLevel, NewFileSpec(path), nullptr);
  // Compares pointers: the same object comes back, not a wrapper around it.
  EXPECT_EQ(runtime, lowLevel);
  EXPECT_TRUE(log->Has(logger::Level::Info, "Using low-level runtime with no modification"));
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
