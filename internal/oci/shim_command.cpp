#include "internal/oci/shim_command.h"

#include <algorithm>
#include <array>
#include <set>

namespace vxu::oci {
namespace {

struct Option {
  std::string_view name;
  std::optional<std::string_view> value;  // the text after the first "="
};

// Nullopt for an argument that does not begin with "-".
std::optional<Option> splitOption(std::string_view arg) {
  const size_t equals = arg.find('=');
  std::string_view name = arg.substr(0, equals);
  const size_t dashes = name.find_first_not_of('-');
  if (dashes == 0 || name.empty())
    return std::nullopt;
  name.remove_prefix(dashes == name.npos ? name.size() : dashes);
  if (equals == arg.npos)
    return Option{name, std::nullopt};
  return Option{name, arg.substr(equals + 1)};
}

// -b, --b, -bundle, --bundle (any number of dashes), the whole argument.
bool isBundleOption(std::string_view arg) {
  const auto option = splitOption(arg);
  return option && !option->value && (option->name == "b" || option->name == "bundle");
}

LogOptions parseLogOptions(const std::vector<std::string>& args) {
  LogOptions options;
  std::set<std::string_view> found;
  for (size_t i = 0; i < args.size() && found.size() < 4; ++i) {
    const auto parsed = splitOption(args[i]);
    if (!parsed)
      continue;
    if (parsed->name == "version" || parsed->name == "debug") {
      (parsed->name == "version" ? options.version : options.debug) = true;
      found.insert(parsed->name);
      continue;
    }
    if (parsed->name != "log" && parsed->name != "log-format")
      continue;
    std::string& destination = parsed->name == "log" ? options.file : options.format;
    if (parsed->value) {
      destination = *parsed->value;
    } else if (i + 1 < args.size()) {
      destination = args[++i];
    } else {
      continue;
    }
    found.insert(parsed->name);
  }
  return options;
}

Result<std::string> parseBundle(const std::vector<std::string>& args) {
  std::string bundle;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const size_t equals = arg.find('=');
    if (!isBundleOption(arg.substr(0, equals)))
      continue;
    if (equals != arg.npos) {
      bundle = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      bundle = args[++i];
    } else {
      return Fail(Errorf("bundle option requires an argument"));
    }
  }
  return bundle;
}

bool hasCreate(const std::vector<std::string>& args) {
  bool isBundleValue = false;
  for (const auto& arg : args) {
    if (isBundleValue) {
      isBundleValue = false;
      continue;
    }
    if (arg == "create")
      return true;
    isBundleValue = isBundleOption(arg);
  }
  return false;
}

// The global options of the low-level runtimes the shim runs (runc, crun) that take a value;
// every other global option is a switch.
bool isGlobalValueOption(std::string_view name) {
  static constexpr std::array<std::string_view, 7> names = {
      "root", "log", "log-format", "log-level", "criu", "rootless", "cgroup-manager"};
  return std::ranges::find(names, name) != names.end();
}

void parseGlobals(ShimCommand& command) {
  const auto& args = command.args;
  size_t i = args.empty() ? 0 : 1;
  for (; i < args.size(); ++i) {
    const auto option = splitOption(args[i]);
    if (!option)
      break;
    command.globalOptions.push_back(args[i]);
    std::optional<std::string_view> value = option->value;
    if (!value && isGlobalValueOption(option->name) && i + 1 < args.size()) {
      command.globalOptions.push_back(args[++i]);
      value = args[i];
    }
    if (option->name == "root" && value)
      command.root = *value;
  }
  command.subcommandIndex = i;
  if (i < args.size())
    command.subcommand = args[i];
}

}  // namespace

std::pair<logger::Level, std::optional<Error>> LogOptions::LogLevel(std::string_view name) const {
  if (debug)
    return {logger::Level::Debug, std::nullopt};
  const auto level = logger::ParseLevel(name);
  if (!level)
    return {logger::Level::Info, Errorf("invalid log-level '{}'", name)};
  return {*level, std::nullopt};
}

ShimCommand ParseShimCommand(std::vector<std::string> args) {
  ShimCommand command{.args = std::move(args)};
  parseGlobals(command);
  command.create = hasCreate(command.args);
  command.bundle = parseBundle(command.args);
  if (!command.args.empty())
    command.containerId = command.args.back();
  command.log = parseLogOptions(command.args);
  command.version = std::ranges::any_of(command.args, [](const std::string& arg) {
    const auto option = splitOption(arg);
    return option && option->name == "version";
  });
  return command;
}

}  // namespace vxu::oci
