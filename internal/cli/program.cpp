#include "internal/cli/program.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <span>
#include <string_view>
#include <vector>

#include "internal/cli/action.h"
#include "internal/cli/completion_script.h"
#include "internal/cli/man_page.h"
#include "internal/info/version.h"

namespace vxu::cli {
namespace {

constexpr std::string_view completionFlag = "--generate-bash-completion";
// Run by the build alone, as the only argument: they print what the build installs.
constexpr std::string_view manPageFlag = "--generate-man-page";
constexpr std::string_view completionScriptFlag = "--generate-bash-completion-script";

std::string baseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<CLI::App*> namedSubcommands(CLI::App& command) {
  return command.get_subcommands([](CLI::App* sub) { return !sub->get_name().empty(); });
}

// `check_name` accepts aliases as well, so help topics and completion also find a command by its
// alias.
CLI::App* findSubcommand(CLI::App& command, const std::string& name) {
  for (CLI::App* sub : namedSubcommands(command)) {
    if (sub->check_name(name))
      return sub;
  }
  return nullptr;
}

// "help [command]" in every command that has subcommands, listed after them.
void addHelpCommands(CLI::App& command) {
  auto subcommands = namedSubcommands(command);
  // An existing help command ends the work here, which keeps a second `Run` from adding it twice.
  // The commands below are then not visited again, so the tree should be complete before the first
  // run.
  if (subcommands.empty() || findSubcommand(command, "help") != nullptr)
    return;
  for (CLI::App* sub : subcommands)
    addHelpCommands(*sub);
  CLI::App& help =
      *command.add_subcommand("help", "Shows a list of commands or help for one command");
  help.alias("h");
  // The option writes into this string during the parse and the action reads it later; the
  // action's copy of the pointer keeps it alive after this function returns.
  auto topic = std::make_shared<std::string>();
  CLI::Option* topicOption = help.add_option("command", *topic, "The command to show the help of");
  // CLI11 takes a word that names a command as that command, unless a required positional is
  // still waiting for it: the topic is required exactly when a word follows "help".
  help.preparse_callback([topicOption](size_t remaining) { topicOption->required(remaining > 0); });
  SetAction(help, [&command, topic]() -> Result<> {
    if (topic->empty()) {
      std::cout << HelpOf(command);
      return {};
    }
    CLI::App* sub = findSubcommand(command, *topic);
    if (sub == nullptr)
      return Fail(Errorf("No help topic for '{}'", *topic));
    std::cout << HelpOf(*sub);
    return {};
  });
}

// The words a shell may complete after the given arguments: the visible subcommands of the
// command they name, or its long options when the last word begins with "-".
void printCompletions(CLI::App& program, const std::vector<std::string>& words) {
  CLI::App* command = &program;
  // Words that name no subcommand, such as options, their values or a half-typed word, leave
  // `command` as it is: `-d cdi ge` ends at `cdi`.
  for (const auto& word : words) {
    if (CLI::App* sub = findSubcommand(*command, word))
      command = sub;
  }
  if (!words.empty() && words.back().starts_with("-")) {
    for (const CLI::Option* option : command->get_options()) {
      for (const auto& name : option->get_lnames())
        std::cout << "--" << name << "\n";
    }
    return;
  }
  for (CLI::App* sub : namedSubcommands(*command)) {
    if (!sub->get_group().empty())
      std::cout << sub->get_name() << "\n";
  }
}

}  // namespace

logger::Level LevelFor(const GlobalOptions& options) {
  if (options.Quiet)
    return logger::Level::Error;
  if (options.Debug)
    return logger::Level::Debug;
  return logger::Level::Info;
}

Program::Program(ProgramInfo info, std::shared_ptr<logger::Levelled> logger)
    : info_(std::move(info)),
      logger_(logger ? std::move(logger)
                     : std::make_shared<logger::Levelled>(logger::Level::Info, logger::Format::Text,
                                                          std::vector<int>{STDERR_FILENO})),
      app_(info_.name + " - " + info_.usage) {
  app_.set_version_flag("-v,--version", info_.name + " version " + info::GetVersionString(),
                        "print the version");
  levelOptions_ = {
      app_.add_flag("-d,--debug", options_.Debug, "Enable debug-level logging")
          ->envname(info_.debugEnvironment),
      app_.add_flag("--quiet", options_.Quiet,
                    "Suppress all output except for errors; overrides --debug")
          ->envname(info_.quietEnvironment),
  };
  // Runs once the whole line is parsed (environment included) and before any command's action.
  app_.parse_complete_callback([this] { applyLevel(); });
  app_.callback([this] {
    if (app_.get_subcommands().empty())
      throw CLI::CallForHelp();
  });
}

void Program::AddCommand(TopLevelCommand command) {
  commands_.push_back(std::move(command));
}

const TopLevelCommand* Program::onlyCommandFor(const std::vector<std::string>& words) const {
  // check_name also takes an option's environment variable: only dashed words are options here.
  const auto isLevelOption = [this](const std::string& word) {
    return word.starts_with('-') &&
           std::ranges::any_of(levelOptions_,
                               [&](const CLI::Option* option) { return option->check_name(word); });
  };
  const auto named = [this](const std::string& word) {
    const auto command = std::ranges::find(commands_, word, &TopLevelCommand::name);
    return command == commands_.end() ? nullptr : &*command;
  };
  const auto word = std::ranges::find_if_not(words, isLevelOption);
  if (word == words.end())
    return nullptr;
  const TopLevelCommand* only = named(*word);
  if (only == nullptr)
    return nullptr;
  size_t operands = 0;
  for (const auto& after : std::ranges::subrange(word + 1, words.end())) {
    // A word that names another command or a help command (or is one of the build's arguments)
    // can reach the program's other commands or its help.
    if (named(after) != nullptr || after == "help" || after == "h" ||
        after.starts_with("--generate-"))
      return nullptr;
    if (!after.starts_with('-'))
      ++operands;
  }
  return operands >= 2 || !only->showsProgramHelp ? only : nullptr;
}

void Program::buildCommands(const std::vector<std::string>& words) {
  const TopLevelCommand* only = onlyCommandFor(words);
  for (const auto& command : commands_) {
    if (only == &command) {
      addReached(command, words);
    } else if (only == nullptr) {
      Reach all;
      command.add(app_, logger_, all);
    }
  }
  // Built once, however often the program runs.
  commands_.clear();
}

void Program::addReached(const TopLevelCommand& command, const std::vector<std::string>& words) {
  // Level options are dashed: the command's word is the first one that is its name.
  const std::span<const std::string> after(std::ranges::find(words, command.name) + 1, words.end());
  if (!after.empty() && !after.front().starts_with('-')) {
    Reach reach(after.front());
    command.add(app_, logger_, reach);
    if (reach.Runs(after))
      return;
    app_.remove_subcommand(app_.get_subcommand(command.name));
  }
  Reach all;
  command.add(app_, logger_, all);
}

void Program::applyLevel() {
  logger_->SetLevel(LevelFor(options_));
}

int Program::report(const Error& err) const {
  if (IsExit(err)) {
    if (!err.Text().empty())
      std::cerr << err.Text() << std::endl;
  } else {
    logger_->Errorf("{}", err);
  }
  return 1;
}

int Program::Run(int argc, const char* const* argv) {
  try {
    return runCommandLine(argc, argv);
  } catch (const std::exception& unexpected) {
    logger_->Errorf("unexpected failure: {}", unexpected.what());
  } catch (...) {
    logger_->Errorf("unexpected failure of unknown kind");
  }
  return 1;
}

int Program::runCommandLine(int argc, const char* const* argv) {
  app_.name(baseName(argc > 0 ? argv[0] : info_.name));
  std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  buildCommands(words);
  addHelpCommands(app_);
  if (!words.empty() && words.back() == completionFlag) {
    words.pop_back();
    printCompletions(app_, words);
    return 0;
  }
  if (words.size() == 1 && words.front() == manPageFlag) {
    std::cout << ManPageSections(app_);
    return 0;
  }
  if (words.size() == 1 && words.front() == completionScriptFlag) {
    std::cout << BashCompletionScript(app_);
    return 0;
  }
  try {
    auto ran = RunParse([&] { app_.parse(argc, argv); });
    return ran ? 0 : report(ran.error());
  } catch (const CLI::ParseError& parseError) {
    if (parseError.get_exit_code() == 0)
      return app_.exit(parseError);
    return report(Error(parseError.what()));
  }
}

int GuardMain(std::string_view name, const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& unexpected) {
    std::cerr << name << ": " << unexpected.what() << std::endl;
  } catch (...) {
    std::cerr << name << ": unexpected failure of unknown kind" << std::endl;
  }
  return 1;
}

}  // namespace vxu::cli
