#include "internal/cli/completion_script.h"

#include <fmt/format.h>

#include "internal/cli/command_tree.h"

namespace vxu::cli {
namespace {

// A shell function name made of the program name ("vxu-ctk" -> "_vxu_ctk").
std::string functionName(std::string name) {
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  }
  return "_" + name;
}

// Command and option names are words without quotes or backslashes, but a double-quoted shell
// word must not end early or expand anything whatever they hold.
std::string shellQuoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$' || c == '`')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string joined(const std::vector<std::string>& words) {
  return fmt::format("{}", fmt::join(words, " "));
}

// bash refuses the empty key of the program's own path: every key starts with ".".
std::string key(const std::string& path) {
  return "." + path;
}

struct CompletionTables {
  std::string children;  // ".path:word" -> the path of the command that word selects
  std::string commands;  // path -> the visible subcommand names
  std::string options;   // path -> the typed option names
  std::string valued;    // path -> the names of options that take a value
};

void addCommand(const CommandNode& node, CompletionTables& out) {
  const std::string path = joined(node.path);
  std::vector<std::string> visible;
  bool hasHelp = false;
  for (const CLI::App* sub : node.command->get_subcommands(
           [](const CLI::App* sub) { return !sub->get_name().empty(); })) {
    const std::string subPath = path.empty() ? sub->get_name() : path + " " + sub->get_name();
    hasHelp = hasHelp || IsHelpCommand(*sub);
    std::vector<std::string> names{sub->get_name()};
    names.insert(names.end(), sub->get_aliases().begin(), sub->get_aliases().end());
    for (const auto& name : names)
      out.children +=
          fmt::format("  [{}]={}\n", shellQuoted(key(path) + ":" + name), shellQuoted(subPath));
    if (!sub->get_group().empty())
      visible.push_back(sub->get_name());
  }
  std::vector<std::string> options, valued;
  for (const CLI::Option* option : NamedOptions(*node.command, true)) {
    if (option->get_group().empty())
      continue;
    for (const auto& name : TypedNames(*option)) {
      if (name.starts_with("--"))
        options.push_back(name);
      if (TakesValue(*option))
        valued.push_back(name);
    }
  }
  out.commands += fmt::format("  [{}]={}\n", shellQuoted(key(path)), shellQuoted(joined(visible)));
  if (hasHelp) {
    // "help" takes the name of one of its siblings.
    std::erase(visible, "help");
    const std::string helpPath = path.empty() ? "help" : path + " help";
    out.commands +=
        fmt::format("  [{}]={}\n", shellQuoted(key(helpPath)), shellQuoted(joined(visible)));
  }
  out.options += fmt::format("  [{}]={}\n", shellQuoted(key(path)), shellQuoted(joined(options)));
  out.valued += fmt::format("  [{}]={}\n", shellQuoted(key(path)), shellQuoted(joined(valued)));
}

}  // namespace

std::string BashCompletionScript(const CLI::App& program) {
  const std::string name = program.get_name();
  const std::string f = functionName(name);
  CompletionTables t;
  for (const CommandNode& node : WalkCommands(program))
    addCommand(node, t);
  // The tables are global (-g): bash-completion loads this file from inside a function.
  return fmt::format(
      R"(# bash completion for {name}: generated from the program's command tree by
# `{name} --generate-bash-completion-script`; do not edit.

declare -gA {f}_children=(
{children})
declare -gA {f}_commands=(
{commands})
declare -gA {f}_options=(
{options})
declare -gA {f}_valued=(
{valued})

# Whether OPTION takes a value in the command at PATH.
{f}_takes_value() {{
  [[ $2 == -* && $2 != *=* && " ${{{f}_valued[.$1]}} " == *" $2 "* ]]
}}

{f}() {{
  local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD - 1]}}
  local path="" word i
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${{COMP_WORDS[i]}}
    if [[ $word == -* ]]; then
      if {f}_takes_value "$path" "$word"; then ((i++)); fi
      continue
    fi
    if [[ -n ${{{f}_children[".$path:$word"]+set}} ]]; then path=${{{f}_children[".$path:$word"]}}; fi
  done
  if [[ $cur == "=" ]]; then
    cur=""
  fi
  if [[ $prev == "=" ]] || {f}_takes_value "$path" "$prev"; then
    COMPREPLY=($(compgen -f -- "$cur"))
  elif [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${{{f}_options[.$path]}}" -- "$cur"))
  else
    COMPREPLY=($(compgen -W "${{{f}_commands[.$path]}}" -- "$cur"))
  fi
}}
complete -F {f} -o filenames {name}
)",
      fmt::arg("name", name), fmt::arg("f", f), fmt::arg("children", t.children),
      fmt::arg("commands", t.commands), fmt::arg("options", t.options),
      fmt::arg("valued", t.valued));
}

}  // namespace vxu::cli
