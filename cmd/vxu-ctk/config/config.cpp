/*
 * Loads the toolkit configuration, applies the --set values to it in memory and writes the result
 * in place, to a file or to standard output. The run goes in a fixed order: name the source, load,
 * warn of refused values, apply the settings, write. Writing comes last, so an error in an earlier
 * step leaves the files untouched. AddCommand also attaches the subcommand that creates a default
 * file, guarded by the same separator check.
 */
#include "cmd/vxu-ctk/config/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cmd/vxu-ctk/config/create-default/create_default.h"
#include "cmd/vxu-ctk/config/flags/options.h"
#include "cmd/vxu-ctk/config/set_flag.h"
#include "internal/base/gofmt.h"
#include "internal/base/system_error.h"
#include "internal/cli/action.h"
#include "internal/config/config.h"
#include "internal/config/toml.h"

namespace vxu::ctk::config {
namespace {

// Filled in by CLI11 during parsing and read by the actions afterwards.
struct CommandOptions {
  flags::Options output;
  std::string setListSeparator = ":";
  std::vector<std::string> sets;
};

Result<> checkSeparator(const CommandOptions& opts) {
  if (opts.setListSeparator.empty())
    return Fail(Error("set-list-separator must be set"));
  return {};
}

// Every --set value is checked before anything is written.
Result<> applySets(vxu::config::Toml& tree, const CommandOptions& opts) {
  // Applied in command-line order, so the last value for a key wins. The first bad one ends the
  // run, and the half-changed tree is dropped unwritten.
  for (const auto& set : opts.sets) {
    auto keyValue = SetFlagToKeyValue(set, opts.setListSeparator);
    if (!keyValue)
      return Fail(Wrapf("invalid --set option {}: {}", set, keyValue.error()));
    if (auto stored = tree.SetWithComment(keyValue->key, {}, false, std::move(keyValue->value));
        !stored)
      return Fail(Wrapf("invalid --set option {}: {}", set, stored.error()));
  }
  return {};
}

// Only ENOENT counts as missing. After another failure, such as a denied permission, the path is
// taken to exist, so that loading it reports the real error instead of the defaults being used.
bool fileExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// Which file the configuration comes from, on standard error: the one named, which must exist, or
// the default one, whose absence means the defaults.
Result<> reportSource(const std::string& path, bool named, const logger::Logger& log) {
  if (fileExists(path)) {
    log.Infof("Loading config from {}", path);
    return {};
  }
  // The error has the form of a failed open, though the file was only looked up.
  if (named)
    return Fail(Errorf("unable to create config: {}", SystemError("open", path, ENOENT)));
  log.Infof("Config file {} does not exist; using the defaults", path);
  return {};
}

// Values the file holds that the programs refuse or ignore, each with the command that mends it.
void warnOfValuesNotAllowed(const vxu::config::Toml& tree, const std::string& path,
                            const logger::Logger& log) {
  auto record = tree.Config();
  // A tree that cannot be turned into a record gives no warnings here; the run goes on.
  if (!record)
    return;
  for (const auto& found : vxu::config::ValuesNotAllowed(*record)) {
    log.Warningf(
        "{}: {} = {} is not a value the toolkit takes ({}); set one with vxu-ctk config "
        "--set {}=VALUE --in-place",
        path, found.key, Quote(found.value), found.allowed->Text(), found.key);
  }
}

Result<> run(const CommandOptions& opts, bool named, const logger::Logger& log) {
  if (auto reported = reportSource(opts.output.Config, named, log); !reported)
    return reported;
  auto tree = vxu::config::New({.configFile = opts.output.Config});
  if (!tree)
    return Fail(Errorf("unable to create config: {}", tree.error()));
  // Looks at the file's own values, before --set is applied: the run that mends a value still
  // warns of it.
  warnOfValuesNotAllowed(*tree, opts.output.Config, log);
  if (auto applied = applySets(*tree, opts); !applied)
    return applied;
  return opts.output.Write(*tree, "failed to save config");
}

// For " a=b " the first non-blank is at 1 and the last at 3, so 3 - 1 + 1 = 3 characters are kept.
// Text made up of blanks gives "".
std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos)
    return "";
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

}  // namespace

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger, cli::Reach&) {
  auto opts = std::make_shared<CommandOptions>();
  // Set before the option is added, so that the help shows this path as the default.
  opts->output.Config = vxu::config::GetConfigFilePath();

  CLI::App& command = *parent.add_subcommand(
      "config", "Interact with the Q-7100 ZMR Container Toolkit configuration");
  CLI::Option* configFile = command
                                .add_option("--config-file,--config,-c", opts->output.Config,
                                            "Specify the config file to modify.")
                                ->capture_default_str();
  // A comma separates settings, not list elements: "runtimes=runc,crun" is split into
  // "runtimes=runc" and "crun". Lists use the separator below, a colon unless changed.
  command
      .add_option("--set", opts->sets,
                  "Set a config value using the pattern 'key[=value]'. Specifying only 'key' is "
                  "equivalent to 'key=true' for boolean settings. This flag can be specified "
                  "multiple times, but only the last value for a specific config option is "
                  "applied. If the setting represents a list, the elements are colon-separated.")
      ->delimiter(',')
      ->transform(CLI::Validator(
          [](std::string& value) {
            // The value is trimmed in place; the empty text returned means "accepted" to CLI11.
            value = trimmed(value);
            return std::string();
          },
          ""));
  // The empty group name keeps this option out of the help.
  command
      .add_option("--set-list-separator", opts->setListSeparator,
                  "Specify a separator for lists applied using the set command.")
      // "--set-list-separator=" sets the empty text instead of taking the next argument.
      ->expected(0, 1)
      ->group("");
  command.add_flag("--in-place,-i", opts->output.InPlace, "Modify the config file in-place");
  command.add_option("--output,-o", opts->output.Output,
                     "Specify the output file to write to; If not specified, the output is written "
                     "to stdout");

  const cli::Action before = [opts] { return checkSeparator(*opts); };
  // The count tells a file named by the user from the default path, even when both are the same
  // text; only a named file has to exist.
  cli::SetAction(command, cli::WithBefore(before, [opts, configFile, logger] {
                   return run(*opts, configFile->count() > 0, *logger);
                 }));
  // The logger is moved last, after the action above has taken its own copy.
  createdefault::AddCommand(command, std::move(logger), before);
}

}  // namespace vxu::ctk::config
