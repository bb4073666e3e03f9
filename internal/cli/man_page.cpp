/*
 * Renders a command tree as roff text. `ManPageSections` takes the nodes of `WalkCommands`, writes
 * the program's options first and then one block per command, which `commandSection` puts together
 * from usage line, description, subcommand names, arguments and options. Text from the tree goes
 * through `RoffText` before it is joined with markup, because escaping afterwards would destroy
 * the markup.
 */
#include "internal/cli/man_page.h"

#include <fmt/format.h>

#include "internal/cli/command_tree.h"

namespace vxu::cli {
namespace {

// The formatter's usage text without its label and trailing blanks: `Usage: prog leaf [OPTIONS]`
// becomes `prog leaf [OPTIONS]`. If the formatter is not a `CLI::Formatter`, the bare command
// chain is used.
std::string usageLine(const CLI::App& command, const std::string& chain) {
  const auto* formatter = dynamic_cast<const CLI::Formatter*>(command.get_formatter().get());
  std::string usage = formatter != nullptr ? formatter->make_usage(&command, chain) : chain;
  if (const size_t colon = usage.find(": "); usage.starts_with("Usage") && colon != usage.npos)
    usage.erase(0, colon + 2);
  while (!usage.empty() && (usage.back() == '\n' || usage.back() == ' '))
    usage.pop_back();
  return usage;
}

std::string optionItem(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const auto& name : TypedNames(option))
    names.push_back("\\fB" + RoffText(name) + "\\fR");
  std::string item = fmt::format(".TP\n{}", fmt::join(names, ", "));
  if (TakesValue(option))
    item += " \\fI" + RoffText(option.get_type_name()) + "\\fR";
  item += "\n" + RoffText(option.get_description()) + "\n";
  if (!option.get_default_str().empty())
    item += ".br\nDefault: " + RoffText(option.get_default_str()) + "\n";
  if (!option.get_envname().empty())
    item += ".br\nEnvironment: \\fB" + RoffText(option.get_envname()) + "\\fR\n";
  if (option.get_group().empty())
    item += ".br\nNot listed in the help.\n";
  return item;
}

std::string argumentItem(const CLI::Option& argument) {
  return fmt::format(".TP\n\\fI{}\\fR\n{}\n", RoffText(argument.get_name()),
                     RoffText(argument.get_description()));
}

std::string commandSection(const CommandNode& node, const std::string& program) {
  const CLI::App& command = *node.command;
  std::vector<std::string> chain{program};
  chain.insert(chain.end(), node.path.begin(), node.path.end());
  const std::string name = fmt::format("{}", fmt::join(chain, " "));
  std::string section = fmt::format(".SS \"{}\"\n", RoffText(name));
  // `.nf` turns line filling off so that the usage keeps its line breaks; `.fi` turns it on again.
  section += ".nf\n" + RoffText(usageLine(command, name)) + "\n.fi\n.PP\n";
  section += RoffText(command.get_description()) + "\n";
  if (node.hidden)
    section += ".PP\nNot listed in the help.\n";
  // Hidden subcommands stay in this list; `help` is left out because the COMMANDS section
  // describes it once for all groups.
  const auto subcommands = command.get_subcommands(
      [](const CLI::App* sub) { return !sub->get_name().empty() && !IsHelpCommand(*sub); });
  if (!subcommands.empty()) {
    std::vector<std::string> names;
    for (const CLI::App* sub : subcommands)
      names.push_back("\\fB" + RoffText(sub->get_name()) + "\\fR");
    section += fmt::format(".PP\nCommands: {}.\n", fmt::join(names, ", "));
  }
  for (const CLI::Option* argument : PositionalArguments(command))
    section += argumentItem(*argument);
  // The help flag is left out here since GLOBAL OPTIONS already shows it.
  for (const CLI::Option* option : NamedOptions(command, false))
    section += optionItem(*option);
  return section;
}

}  // namespace

std::string RoffText(std::string_view text) {
  // Callers add their own newline; one kept here would turn into a stray `.br`.
  while (text.ends_with('\n'))
    text.remove_suffix(1);
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // A dot or single quote at the start of a line would make it a roff request; the zero-width
    // `\&` in front prevents that.
    if (lineStart && (c == '.' || c == '\''))
      out += "\\&";
    // Cleared before the switch, so that the newline case can set it again for the next character.
    lineStart = false;
    switch (c) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      case '\t':
        out += ' ';
        break;
      case '\n':
        out += "\n.br\n";
        lineStart = true;
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ManPageSections(const CLI::App& program) {
  const auto nodes = WalkCommands(program);
  std::string page = ".SH \"GLOBAL OPTIONS\"\n";
  for (const CLI::Option* option : NamedOptions(program, true))
    page += optionItem(*option);
  if (nodes.size() > 1) {
    page +=
        ".SH COMMANDS\n.PP\nEvery command that holds subcommands also has \\fBhelp\\fR "
        "[\\fIcommand\\fR], which shows the help of one of them.\n";
    // Node 0 is the program, whose options are already written above.
    for (size_t i = 1; i < nodes.size(); ++i)
      page += commandSection(nodes[i], program.get_name());
  }
  return page;
}

}  // namespace vxu::cli
