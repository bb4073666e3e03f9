/*
 * Runs whole command lines through `Program::Run` in process and checks what a user would see:
 * exit status, standard output or standard error, and the log. The fixture gives each run a
 * program, a log in a temporary file and a record of the actions that ran; a test that needs
 * several independent runs calls `fresh()` between them. Commands reach the program in two ways:
 * the fixture adds some straight to `App()`, where they always exist, while the build-selection
 * tests use `AddCommand`, whose builders run only inside `Run` and note themselves in the global
 * `built`.
 */
#include "internal/cli/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "internal/cli/action.h"

namespace vxu::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A program whose log goes to a temporary file, with one command "probe" that records the level
// in force when it runs and a group "group" with a subcommand "leaf".
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  // The variables belong to the whole process, so one left set would change the level of every
  // later test.
  void TearDown() override {
    ::unsetenv("CLI_TEST_DEBUG");
    ::unsetenv("CLI_TEST_QUIET");
    std::fclose(logFile_);
  }

  // A new program, log and record, for one more run within a test.
  void fresh() {
    // Null only on the first call, from `SetUp`; later calls close the previous run's log here, so
    // a test must read `logText()` before it calls `fresh()`.
    if (logFile_ != nullptr)
      std::fclose(logFile_);
    ran_.clear();
    logFile_ = std::tmpfile();
    logger_ = std::make_shared<logger::Levelled>(logger::Level::Info, logger::Format::Text,
                                                 std::vector<int>{fileno(logFile_)});
    // `Run` empties the list of added commands once they are built, so a test that uses
    // `AddCommand` for several lines needs a new program for each.
    program_ = std::make_unique<Program>(
        ProgramInfo{"Test Program", "Tests the frame", "CLI_TEST_DEBUG", "CLI_TEST_QUIET"},
        logger_);
    // Added to `App()` directly, these commands are unknown to `onlyCommandFor`: a line that
    // starts with "probe" or "group" therefore makes the program build everything given to
    // `AddCommand`.
    CLI::App& probe = *program_->App().add_subcommand("probe", "records the level");
    SetAction(probe, [this]() -> Result<> {
      ran_.push_back("probe");
      // Read inside the action, because the parse-complete callback applies the level options
      // before any action runs.
      levelSeen_ = logger_->GetLevel();
      return {};
    });
    CLI::App& group = NewGroup(program_->App(), "group", "holds leaf");
    SetAction(*group.add_subcommand("leaf", "fails"), [this]() -> Result<> {
      ran_.push_back("leaf");
      return Fail(Error("leaf failed"));
    });
  }

  // `Run` names the application after the last part of this path, so usage lines say "testprog"
  // while the version line keeps the "Test Program" of `ProgramInfo`.
  int run(std::vector<const char*> args) {
    args.insert(args.begin(), "/usr/bin/testprog");
    return program_->Run(static_cast<int>(args.size()), args.data());
  }
  // The logger writes to the descriptor, not through the `FILE`, and both share one file offset,
  // which stands at the end after a log line. Without the rewind nothing would be read; reading to
  // the end puts the offset back where later lines are appended.
  std::string logText() {
    std::fflush(logFile_);
    std::rewind(logFile_);
    std::stringstream text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, logFile_)) > 0;)
      text.write(buffer, n);
    return text.str();
  }

  std::FILE* logFile_ = nullptr;
  std::shared_ptr<logger::Levelled> logger_;
  std::unique_ptr<Program> program_;
  std::vector<std::string> ran_;
  // `LevelFor` never returns Trace, so this start value cannot pass for a level that "probe" saw.
  logger::Level levelSeen_ = logger::Level::Trace;
};

TEST_F(ProgramTest, QuietWinsOverDebugFromEitherSource) {
  // Each row gives the two environment values, the arguments and the expected level. In the
  // fourth, "--debug" sets Debug and the environment sets Quiet; `LevelFor` tests Quiet first,
  // hence Error. The last shows that the variable's value counts, not its mere presence: "false"
  // leaves the level at Info.
  const struct {
    const char* debugEnv;
    const char* quietEnv;
    std::vector<const char*> args;
    logger::Level want;
  } cases[] = {
      {nullptr, nullptr, {"probe"}, logger::Level::Info},
      {nullptr, nullptr, {"-d", "probe"}, logger::Level::Debug},
      {nullptr, nullptr, {"--debug", "--quiet", "probe"}, logger::Level::Error},
      {nullptr, "true", {"--debug", "probe"}, logger::Level::Error},
      {"true", nullptr, {"probe"}, logger::Level::Debug},
      {"false", nullptr, {"probe"}, logger::Level::Info},
  };
  for (const auto& c : cases) {
    // Setting the variables after the program is made still works, because CLI11 reads them while
    // it parses.
    fresh();
    ::unsetenv("CLI_TEST_DEBUG");
    ::unsetenv("CLI_TEST_QUIET");
    if (c.debugEnv)
      ::setenv("CLI_TEST_DEBUG", c.debugEnv, 1);
    if (c.quietEnv)
      ::setenv("CLI_TEST_QUIET", c.quietEnv, 1);
    EXPECT_EQ(run(c.args), 0);
    EXPECT_EQ(levelSeen_, c.want) << (c.debugEnv ? c.debugEnv : "-") << " "
                                  << (c.quietEnv ? c.quietEnv : "-") << " " << c.args.size();
  }
}

TEST_F(ProgramTest, AFailingCommandLogsOneErrorLineAndExitsOne) {
  EXPECT_EQ(run({"group", "leaf"}), 1);
  EXPECT_EQ(ran_, std::vector<std::string>{"leaf"});
  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("level=error msg=\"leaf failed\""));
  // Counting line ends proves that the failure is reported once, and that nothing else logs on the
  // way out.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(ProgramTest, ParserErrorsTakeTheSamePath) {
  EXPECT_EQ(run({"nosuch"}), 1);
  // A second run on the same program: CLI11 clears the earlier parse, and `addHelpCommands`
  // returns at once because "help" is already there.
  EXPECT_EQ(run({"--nosuch", "probe"}), 1);
  EXPECT_THAT(logText(), HasSubstr("level=error"));
  EXPECT_TRUE(ran_.empty());
}

TEST_F(ProgramTest, AnExitErrorPrintsItsMessageWithoutALogLine) {
  SetAction(*program_->App().add_subcommand("exit", "exits"),
            []() -> Result<> { return Fail(Exit("Error: plain message")); });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run({"exit"}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: plain message\n");
  // `report` sends an exit error to standard error instead of the logger, but the status is still
  // 1.
  EXPECT_EQ(logText(), "");
}

TEST_F(ProgramTest, AnExceptionOfACommandIsLoggedAndExitsOne) {
  SetAction(*program_->App().add_subcommand("throws", "throws"),
            []() -> Result<> { throw std::runtime_error("boom"); });
  // An int does not derive from `std::exception`, so it passes the first handler in `Run` and
  // reaches the catch-all one.
  SetAction(*program_->App().add_subcommand("throws-int", "throws something else"),
            []() -> Result<> { throw 7; });
  EXPECT_EQ(run({"throws"}), 1);
  EXPECT_EQ(run({"throws-int"}), 1);
  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("level=error msg=\"unexpected failure: boom\""));
  EXPECT_THAT(log, HasSubstr("level=error msg=\"unexpected failure of unknown kind\""));
}

TEST(GuardMain, AnEscapingExceptionIsOneLineOnStandardErrorAndExitsOne) {
  EXPECT_EQ(GuardMain("prog", [] { return 3; }), 3);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(GuardMain("prog", []() -> int { throw std::runtime_error("no memory"); }), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "prog: no memory\n");
}

TEST_F(ProgramTest, ParentActionYieldsToSubcommandAndBeforeStepsGuardIt) {
  CLI::App& parent = *program_->App().add_subcommand("parent", "has an action");
  CLI::App& child = *parent.add_subcommand("child", "has an action");
  auto record = [this](std::string name) {
    return [this, name]() -> Result<> {
      ran_.push_back(name);
      return {};
    };
  };
  SetAction(parent, record("parent"));
  SetAction(child, WithBefore(record("before"), record("child")));
  EXPECT_EQ(run({"parent", "child"}), 0);
  EXPECT_EQ(ran_, (std::vector<std::string>{"before", "child"}));

  ran_.clear();
  // Setting the action again replaces the child's earlier one, so the same program can run the
  // line a second time; the failing first step must keep "child" from being recorded.
  SetAction(child, WithBefore([]() -> Result<> { return Fail(Error("denied")); }, record("child")));
  EXPECT_EQ(run({"parent", "child"}), 1);
  EXPECT_TRUE(ran_.empty());
}

TEST_F(ProgramTest, GroupsAndHelpCommandsPrintHelpAndSucceed) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run({"group"}), 0);
  const std::string groupHelp = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(groupHelp, HasSubstr("holds leaf"));
  EXPECT_THAT(groupHelp, HasSubstr("testprog group"));
  EXPECT_THAT(groupHelp, HasSubstr("leaf"));
  EXPECT_TRUE(ran_.empty());

  fresh();
  ::testing::internal::CaptureStdout();
  // "group" is also a command's name; it is taken as the topic because the help command makes its
  // positional required when a word follows.
  EXPECT_EQ(run({"help", "group"}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), groupHelp);

  fresh();
  ::testing::internal::CaptureStdout();
  // With no subcommand chosen, the application's callback throws `CallForHelp`, whose exit code is
  // 0, so the help goes to standard output and nothing is logged as an error.
  EXPECT_EQ(run({}), 0);
  const std::string programHelp = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(programHelp, HasSubstr("Test Program - Tests the frame"));
  EXPECT_THAT(programHelp, HasSubstr("--debug"));

  fresh();
  EXPECT_EQ(run({"help", "nosuch"}), 1);
  EXPECT_THAT(logText(), HasSubstr("No help topic for 'nosuch'"));
}

// The commands that a run built, by the builders of "first", "second" (which may show the
// program's help) and "third" (each a group with the leaf "run", which takes words), and of
// "fourth", a group that adds only the leaves ("run", "walk") that its Reach asks for.
std::vector<std::string> built;

// Adds one entry per build, so a command built twice would show up twice in `built`. The leaf
// allows extras so that words such as "x" do not fail the parse.
void addNamed(CLI::App& parent, const std::string& name) {
  built.push_back(name);
  CLI::App& run = *NewGroup(parent, name, name).add_subcommand("run", "runs");
  run.allow_extras();
  SetAction(run, []() -> Result<> { return {}; });
}

// Records a leaf only after `Adds` accepts it, so `built` shows what each Reach let through,
// including builds that are dropped later.
void addReaching(CLI::App& parent, Reach& reach) {
  CLI::App& group = NewGroup(parent, "fourth", "fourth");
  for (const char* leaf : {"run", "walk"}) {
    if (!reach.Adds(leaf))
      continue;
    built.push_back(std::string("fourth ") + leaf);
    CLI::App& command = *group.add_subcommand(leaf, leaf);
    command.allow_extras();
    SetAction(command, []() -> Result<> { return {}; });
  }
}

TEST_F(ProgramTest, BuildsOnlyTheCommandThatALineCanReach) {
  const std::vector<std::string> every = {"first", "second", "third", "fourth run", "fourth walk"};
  // "second run x" has two operands after the command, "run" and "x", enough for a command that
  // may show the program's help; "second run --flag" has one, so everything is built.
  // "CLI_TEST_DEBUG" has no dash, so it is not skipped as a level option, and it names no command.
  // "fourth run walk" first builds "run" alone, then both leaves, which makes three entries.
  const struct {
    std::vector<const char*> args;
    std::vector<std::string> want;
  } cases[] = {
      {{"second", "run", "x"}, {"second"}},
      {{"-d", "--quiet", "second", "run", "--flag", "x"}, {"second"}},
      // Fewer words may print the program's help.
      {{"second", "run"}, every},
      {{"second", "run", "--flag"}, every},
      // Words that reach another command or the help.
      {{"second", "run", "first"}, every},
      {{"second", "run", "help"}, every},
      {{"second", "run", "h"}, every},
      {{"help", "second", "run"}, every},
      {{"--help", "second", "run", "x"}, every},
      {{"CLI_TEST_DEBUG", "second", "run", "x"}, every},
      {{"nosuch", "run", "x"}, every},
      // A command that never prints the program's help needs no more words.
      {{"third"}, {"third"}},
      {{"third", "run"}, {"third"}},
      {{"third", "run", "second"}, every},
      // A group that asks its Reach builds the one leaf the line names, and in full when the line
      // may reach another (the first build is dropped) or names none of them.
      {{"fourth", "walk", "x"}, {"fourth walk"}},
      {{"fourth", "run"}, {"fourth run"}},
      {{"fourth", "run", "walk"}, {"fourth run", "fourth run", "fourth walk"}},
      {{"fourth", "--flag", "run"}, {"fourth run", "fourth walk"}},
      {{"fourth", "nosuch"}, {"fourth run", "fourth walk"}},
  };
  for (const auto& c : cases) {
    fresh();
    // `fresh()` does not touch this global, so it is emptied for each case.
    built.clear();
    // `add` is a plain function pointer, so these lambdas can capture nothing; that is why the
    // builders record into a global and not into the fixture.
    program_->AddCommand({.name = "first",
                          .add = [](CLI::App& parent, std::shared_ptr<const logger::Logger>,
                                    Reach&) { addNamed(parent, "first"); }});
    program_->AddCommand({.name = "second",
                          .add = [](CLI::App& parent, std::shared_ptr<const logger::Logger>,
                                    Reach&) { addNamed(parent, "second"); },
                          .showsProgramHelp = true});
    program_->AddCommand({.name = "third",
                          .add = [](CLI::App& parent, std::shared_ptr<const logger::Logger>,
                                    Reach&) { addNamed(parent, "third"); }});
    program_->AddCommand({.name = "fourth",
                          .add = [](CLI::App& parent, std::shared_ptr<const logger::Logger>,
                                    Reach& reach) { addReaching(parent, reach); }});
    ::testing::internal::CaptureStdout();
    // The status is ignored, since lines such as "nosuch run x" are meant to fail; capturing only
    // keeps printed help out of the test's output.
    run(c.args);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(built, c.want) << testing::PrintToString(c.args);
  }
}

// A group built with the one leaf a line names runs that line as the whole group does: the same
// exit status, output and log.
TEST_F(ProgramTest, AGroupBuiltForItsLeafRunsTheLineAsTheWholeGroup) {
  const std::vector<std::vector<const char*>> lines = {
      {"fourth", "walk", "x"}, {"fourth", "run", "walk"}, {"fourth", "run", "--help"},
      {"fourth", "nosuch"},    {"fourth", "walk", "-q"},  {"fourth", "run", "--", "walk"},
  };
  const auto outcome = [this](const std::vector<const char*>& line, bool whole) {
    fresh();
    if (whole) {
      program_->AddCommand(
          {.name = "fourth",
           .add = [](CLI::App& parent, std::shared_ptr<const logger::Logger>, Reach&) {
             // Ignores the Reach it is given and asks a default one, which accepts every leaf, so
             // the group is complete whatever the line names.
             Reach all;
             addReaching(parent, all);
           }});
    } else {
      program_->AddCommand({.name = "fourth",
                            .add = [](CLI::App& parent, std::shared_ptr<const logger::Logger>,
                                      Reach& reach) { addReaching(parent, reach); }});
    }
    ::testing::internal::CaptureStdout();
    const int status = run(line);
    const std::string out = ::testing::internal::GetCapturedStdout();
    return std::tuple(status, out, logText());
  };
  for (const auto& line : lines)
    EXPECT_EQ(outcome(line, false), outcome(line, true)) << testing::PrintToString(line);
}

TEST_F(ProgramTest, VersionNamesTheProgram) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--version"}), 0);
  // Only the fixed part is compared, so the test does not depend on the version being built.
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("Test Program version "));
}

TEST_F(ProgramTest, CompletionListsVisibleSubcommands) {
  program_->App().add_subcommand("hidden", "not listed")->group("");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--generate-bash-completion"}), 0);
  const std::string words = ::testing::internal::GetCapturedStdout();
  // The two names must be adjacent and in the order they were added. A substring is enough because
  // "help" has been added by then and is listed after them.
  EXPECT_THAT(words, HasSubstr("probe\ngroup\n"));
  EXPECT_THAT(words, Not(HasSubstr("hidden")));
}

}  // namespace
}  // namespace vxu::cli
