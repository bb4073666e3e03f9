#include "internal/cli/action.h"

#include <utility>
#include <vector>

namespace vxu::cli {
namespace {

// Where the action that fails during `RunParse` leaves its error. CLI11 callbacks cannot return
// one, and throwing it out of the parse would cost a statically linked program its first
// exception: the C++ runtime then sorts every unwind entry of the binary, about 10 ms. The
// callbacks of the enclosing commands still run, but they do nothing once a subcommand was named.
thread_local Result<>* parseOutcome = nullptr;

// Points `parseOutcome` at one parse's outcome for as long as that parse runs, nested parses
// included.
class OutcomeScope {
 public:
  explicit OutcomeScope(Result<>* outcome) : enclosing_(std::exchange(parseOutcome, outcome)) {}
  ~OutcomeScope() { parseOutcome = enclosing_; }
  OutcomeScope(const OutcomeScope&) = delete;
  OutcomeScope& operator=(const OutcomeScope&) = delete;

 private:
  Result<>* enclosing_;
};

const Error& exitSentinel() {
  static const Error sentinel("exit with a message");
  return sentinel;
}

// Replaces the generated usage line of one command; subcommands that inherit the formatter keep
// the generated line.
class UsageTextFormatter : public CLI::Formatter {
 public:
  UsageTextFormatter(const CLI::App* owner, std::string usageText)
      : owner_(owner), usageText_(std::move(usageText)) {}

  std::string make_usage(const CLI::App* app, std::string name) const override {
    if (app != owner_)
      return CLI::Formatter::make_usage(app, std::move(name));
    return get_label("Usage") + ": " + usageText_ + "\n";
  }

 private:
  const CLI::App* owner_;
  std::string usageText_;
};

}  // namespace

void SetAction(CLI::App& command, Action action) {
  command.callback([&command, action = std::move(action)] {
    if (!command.get_subcommands().empty())
      return;
    // Actions run only under RunParse, which provides the place for their outcome.
    if (auto result = action(); !result && parseOutcome != nullptr)
      *parseOutcome = std::move(result);
  });
}

Action WithBefore(Action before, Action action) {
  return [before = std::move(before), action = std::move(action)]() -> Result<> {
    if (auto checked = before(); !checked)
      return checked;
    return action();
  };
}

CLI::App& NewGroup(CLI::App& parent, const std::string& name, const std::string& usage) {
  CLI::App& group = *parent.add_subcommand(name, usage);
  group.callback([&group] {
    // The frame prints the help of the deepest selected command, which is this group.
    if (group.get_subcommands().empty())
      throw CLI::CallForHelp();
  });
  return group;
}

Error Exit(std::string message) {
  return Error::Wrap(std::move(message), {exitSentinel()});
}

bool IsExit(const Error& err) {
  return Is(err, exitSentinel());
}

void SetUsageText(CLI::App& command, std::string usageText) {
  command.formatter(std::make_shared<UsageTextFormatter>(&command, std::move(usageText)));
}

std::string HelpOf(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::App* at = &command; at != nullptr; at = at->get_parent()) {
    names.insert(names.begin(), at->get_name());
  }
  return command.get_formatter()->make_help(&command, CLI::detail::join(names, " "),
                                            CLI::AppFormatMode::Normal);
}

const CLI::App& ProgramOf(const CLI::App& command) {
  const CLI::App* program = &command;
  while (program->get_parent() != nullptr)
    program = program->get_parent();
  return *program;
}

Result<> RunParse(const std::function<void()>& parse) {
  Result<> outcome;
  const OutcomeScope scope(&outcome);
  parse();
  return outcome;
}

}  // namespace vxu::cli
