/*
 * Picks four logging flags out of a command line that also holds flags and words unknown to it,
 * which it passes over without an error. Each argument is first split into a name and an optional
 * value; parseArgs then decides whether the value comes from the same argument or from the next.
 * The resulting flags later decide the log level, with debug overriding any named level.
 */
#include "internal/runtime/args.h"

#include <set>

namespace vxu::runtime {
namespace {

// Both views point into the argument that was split, so a Flag must not outlive it.
struct Flag {
  std::string_view name;
  std::optional<std::string_view> value;  // the text after the first "="
};

// Nullopt for an argument that does not begin with "-".
std::optional<Flag> splitFlag(std::string_view arg) {
  const size_t equals = arg.find('=');
  std::string_view name = arg.substr(0, equals);
  // Zero means a plain word. An argument of dashes alone gives npos and ends up with an empty
  // name, which matches no flag.
  const size_t dashes = name.find_first_not_of('-');
  if (dashes == 0 || name.empty())
    return std::nullopt;
  name.remove_prefix(dashes == name.npos ? name.size() : dashes);
  if (equals == arg.npos)
    return Flag{name, std::nullopt};
  return Flag{name, arg.substr(equals + 1)};
}

}  // namespace

LoggerFlags parseArgs(const std::vector<std::string>& args) {
  LoggerFlags config;
  // Holds distinct names, so a repeated flag replaces the earlier value without bringing the end
  // of the scan closer.
  std::set<std::string_view> found;
  for (size_t i = 0; i < args.size() && found.size() < 4; ++i) {
    const auto parsed = splitFlag(args[i]);
    if (!parsed)
      continue;
    // Presence alone counts and a joined value is ignored: `--debug=false` turns debug on.
    if (parsed->name == "version" || parsed->name == "debug") {
      (parsed->name == "version" ? config.version : config.debug) = true;
      found.insert(parsed->name);
      continue;
    }
    if (parsed->name != "log" && parsed->name != "log-format")
      continue;
    std::string& destination = parsed->name == "log" ? config.file : config.format;
    if (parsed->value) {
      destination = *parsed->value;
    } else if (i + 1 < args.size()) {
      // Taken whatever it looks like, and stepped over so that it is not read as a flag too:
      // `--log --debug` names the file "--debug".
      destination = args[++i];
    } else {
      continue;
    }
    found.insert(parsed->name);
  }
  return config;
}

// Looks at each argument by itself, without skipping those that serve as another flag's value.
bool hasVersionFlag(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    const auto parsed = splitFlag(arg);
    if (parsed && parsed->name == "version")
      return true;
  }
  return false;
}

std::pair<logger::Level, std::optional<Error>> LoggerFlags::getLevel(std::string_view name) const {
  // Comes before the name is parsed, so with debug set even an unknown name gives no error.
  if (debug)
    return {logger::Level::Debug, std::nullopt};
  const auto level = logger::ParseLevel(name);
  if (!level)
    return {logger::Level::Info, Errorf("invalid log-level '{}'", name)};
  return {*level, std::nullopt};
}

}  // namespace vxu::runtime
