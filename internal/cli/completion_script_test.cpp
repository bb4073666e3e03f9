/*
 * Runs the generated completion script in a real bash and compares what it offers for given
 * command lines. The fixture builds a small command tree and writes its script next to a file
 * `out.yaml`; `complete` sources the script in a child shell, sets the completion variables by
 * hand and returns the offered words on one line.
 */
#include "internal/cli/completion_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>

#include "internal/testsupport/temp_tree.h"

namespace vxu::cli {
namespace {

// The script of a small program, loaded into bash the way bash-completion loads it (from inside
// a function), asked to complete one command line.
class CompletionScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.add_flag("-d,--debug", flag_, "debug");
    CLI::App& cdi = *program_.add_subcommand("cdi", "CDI commands");
    CLI::App& generate = *cdi.add_subcommand("generate", "generate");
    generate.add_option("--output", text_, "output file");
    generate.add_option("--format", text_, "format");
    generate.add_flag("--dry-run", flag_, "dry run");
    cdi.add_subcommand("list", "list")->alias("ls");
    // The empty group hides the command, so no expected list below contains "secret".
    cdi.add_subcommand("secret", "hidden")->group("");
    // `BashCompletionScript` adds no help commands of its own, so the fixture puts one in by hand.
    cdi.add_subcommand("help", "help");
    dir_.WriteFile("script.bash", BashCompletionScript(program_));
    dir_.WriteFile("out.yaml");
  }

  // The completions of the last word of `line`, shell words as COMP_WORDS holds them (\"\" for
  // an empty word).
  std::string complete(const std::string& line) {
    // The change of directory lets file name completion find `out.yaml`. The inner script is in
    // single quotes, so `line` must not hold one. `COMP_CWORD` is the last index: for `prog cdi g`
    // it is 2.
    const std::string command = "cd '" + dir_.Root() +
                                "' && bash -c 'load() { source script.bash; }; load; "
                                "COMP_WORDS=(" +
                                line +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _prog; "
                                "echo \"${COMPREPLY[*]}\"'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
      out += buffer;
    EXPECT_EQ(::pclose(pipe), 0) << line;
    if (!out.empty() && out.back() == '\n')
      out.pop_back();
    return out;
  }

  CLI::App program_{"Prog", "prog"};
  bool flag_ = false;
  std::string text_;
  testsupport::TempTree dir_;
};

// In `--output = out` the equals sign is a word of its own, as bash splits it by default. The `ls`
// case shows that an alias leads to the same options as `list`.
TEST_F(CompletionScriptTest, CompletesCommandsOptionsAndValues) {
  const struct {
    std::string line, want;
  } cases[] = {
      {"prog \"\"", "cdi"},
      {"prog c", "cdi"},
      {"prog cdi \"\"", "generate list help"},
      {"prog cdi help \"\"", "generate list"},
      {"prog -d cdi g", "generate"},
      {"prog cdi generate --", "--help --output --format --dry-run"},
      {"prog cdi generate --f", "--format"},
      {"prog cdi generate --output out", "out.yaml"},
      {"prog cdi generate --output = out", "out.yaml"},
      {"prog cdi generate --format yaml --d", "--dry-run"},
      {"prog cdi ls --", "--help"},
      {"prog --", "--help --debug"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(complete(c.line), c.want) << c.line;
}

}  // namespace
}  // namespace vxu::cli
