// The frame of the toolkit's command-line programs (vxu-ctk, vxu-cdi-hook): the application with
// its name, usage and version, the global "debug" and "quiet" options with their environment
// variables, one levelled logger for the whole run, help commands, shell completion, and the
// single place where a failure becomes an error log line and exit status 1.
//
// Commands are added to `App()` before `Run`, each receiving `Logger()`; their actions are set
// with `SetAction` (action.h) and return their errors to this frame.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/reach.h"
#include "internal/logger/levelled.h"

namespace vxu::cli {

struct ProgramInfo {
  std::string name;   // shown in help and version output
  std::string usage;  // one line saying what the program is for
  std::string debugEnvironment;
  std::string quietEnvironment;
};

// The global options record.
struct GlobalOptions {
  bool Debug = false;
  bool Quiet = false;
};

// A top-level command of a program and the function that adds it to the program's application.
struct TopLevelCommand {
  std::string name;
  // A group may add only the subcommands that `reach` says the line can reach.
  void (*add)(CLI::App& parent, std::shared_ptr<const logger::Logger>, Reach& reach);
  // Whether the command, or one of its subcommands, given no argument, prints the program's help.
  bool showsProgramHelp = false;
};

class Program {
 public:
  // Without a logger, one is made: text lines on standard error, level info.
  explicit Program(ProgramInfo info, std::shared_ptr<logger::Levelled> logger = nullptr);

  CLI::App& App() { return app_; }
  std::shared_ptr<logger::Levelled> Logger() const { return logger_; }

  // Adds a top-level command: its `add` adds it to `App()` when `Run` builds the commands. `Run`
  // builds every command, in the order they were added, unless the command line can only act on
  // one of them: it names that one first (after nothing but "debug" and "quiet"), names no other
  // command nor a help command, and, when the command `showsProgramHelp`, gives at least two more
  // words that are no options (a shorter line may print the program's help, which lists every
  // command). Then only that one is built, which spares a hook that runs the program on every
  // container start the building and page faults of all the others; and when the next word is
  // one of its subcommands, a group that asks its Reach builds only that one, unless a later word
  // names another (then it is built again, in full).
  void AddCommand(TopLevelCommand command);

  // Parses the arguments (program name first), runs the selected command and returns the exit
  // status: 0 on success, 1 after logging the error ("%v") on failure. An exception that a
  // command lets out is logged at error level as a failure of its own, and the status is 1. Two
  // arguments that the
  // help does not list serve the build: "--generate-man-page" alone prints the generated
  // sections of the manual page (man_page.h), "--generate-bash-completion-script" alone the
  // bash completion script (completion_script.h).
  int Run(int argc, const char* const* argv);

 private:
  int runCommandLine(int argc, const char* const* argv);
  void buildCommands(const std::vector<std::string>& words);
  void addReached(const TopLevelCommand& command, const std::vector<std::string>& words);
  const TopLevelCommand* onlyCommandFor(const std::vector<std::string>& words) const;
  void applyLevel();
  int report(const Error& err) const;

  ProgramInfo info_;
  std::shared_ptr<logger::Levelled> logger_;
  GlobalOptions options_;
  CLI::App app_;
  std::vector<const CLI::Option*> levelOptions_;
  std::vector<TopLevelCommand> commands_;
};

// Runs `body`, the whole of the main function of the program `name`, which returns its exit
// status. An exception that escapes it (before a logger exists, say) is written as one line
// "<name>: <what>" on standard error, and the status is 1.
int GuardMain(std::string_view name, const std::function<int()>& body);

// The level rule of the global options: "quiet" gives error and wins over "debug", which gives
// debug; otherwise info.
logger::Level LevelFor(const GlobalOptions& options);

}  // namespace vxu::cli
