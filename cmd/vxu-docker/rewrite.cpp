#include "cmd/vxu-docker/rewrite.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <expected>
#include <optional>
#include <span>

namespace vxu::docker {
namespace {

std::vector<std::string> splitAll(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    parts.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

std::string joinAll(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      joined += separator;
    joined += parts[i];
  }
  return joined;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// One record of comma-separated fields read the way the client reads a "--mount" value: a field
// that starts with a double quote runs to the closing quote ("" inside is one quote), and a line
// break outside quotes ends the record (the client ignores what follows it).
std::vector<std::string> readCsvRecord(std::string_view text) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  bool fieldStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"' && fieldStart) {
      quoted = true;
      fieldStart = false;
    } else if (c == ',') {
      fields.emplace_back();
      fieldStart = true;
    } else if (c == '\n') {
      break;
    } else {
      fields.back() += c;
      fieldStart = false;
    }
  }
  if (!fields.back().empty() && fields.back().back() == '\r')
    fields.back().pop_back();
  return fields;
}

std::string writeCsvField(const std::string& field) {
  const bool needsQuotes = field.find_first_of(",\"\r\n") != std::string::npos ||
                           (!field.empty() && std::isspace(static_cast<unsigned char>(field[0])));
  if (!needsQuotes)
    return field;
  std::string out = "\"";
  for (char c : field) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}

std::string fieldKey(const std::string& field) {
  return lower(field.substr(0, field.find('=')));
}

std::string fieldValue(const std::string& field) {
  const size_t at = field.find('=');
  return at == std::string::npos ? "" : field.substr(at + 1);
}

// The value of the last field with one of the keys (the client lets a later field win).
std::optional<std::string> lastValue(const std::vector<std::string>& fields,
                                     std::initializer_list<std::string_view> keys) {
  std::optional<std::string> value;
  for (const auto& field : fields) {
    const std::string key = fieldKey(field);
    if (std::find(keys.begin(), keys.end(), key) != keys.end())
      value = fieldValue(field);
  }
  return value;
}

// Which options each level of a command line knows and which of them take a value, for both
// clients the wrapper stands in for, docker and podman (their hidden options too). A long option's
// value follows as the next element or after "="; a letter's value is the rest of its element
// (after an optional "=") or the next element; a switch takes a value only after "=". The
// clients read their command lines level by level: the client's own options, the command
// ("run"), or a group ("container", "pod") with options of its own and then the command, whose
// options end at its first operand. An option that no table knows stops the wrapper: taken for a
// switch, its value would be read as the image and end the rewrite before the volumes after it.
struct OptionNames {
  std::span<const std::string_view> withValue;
  std::span<const std::string_view> switches;
  std::string_view lettersWithValue;
  std::string_view switchLetters;
};

// Podman's storage, network and logging options, which it takes before the command and in every
// command's options alike ("podman run --root /x ..."), and the help switch of every command.
constexpr std::string_view podmanCommonWithValue[] = {
    "--cgroup-manager",
    "--conmon",
    "--cpu-profile",
    "--default-mounts-file",
    "--events-backend",
    "--hooks-dir",
    "--log-level",
    "--max-workers",
    "--memory-profile",
    "--namespace",
    "--network-backend",
    "--network-cmd-path",
    "--network-config-dir",
    "--registries-conf",
    "--root",
    "--runroot",
    "--runtime",
    "--runtime-flag",
    "--storage-driver",
    "--storage-opt",
    "--tmpdir",
    "--volumepath",
};
constexpr std::string_view podmanCommonSwitches[] = {
    "--help",
    "--syslog",
    "--trace",
};
constexpr OptionNames podmanCommonOptions = {podmanCommonWithValue, podmanCommonSwitches, "", ""};

// The client's own options, before the command ("docker --context x run ...").
constexpr std::string_view clientWithValue[] = {
    "--cdi-spec-dir", "--cni-config-dir", "--config", "--connection",
    "--context",      "--db-backend",     "--host",   "--identity",
    "--imagestore",   "--module",         "--out",    "--ssh",
    "--tlscacert",    "--tlscert",        "--tlskey", "--url",
};
constexpr std::string_view clientSwitches[] = {
    "--debug", "--noout", "--remote", "--tls", "--tlsverify", "--version",
};
constexpr OptionNames clientOptions = {clientWithValue, clientSwitches, "cHl", "Dhrv"};

// The options of a group before its command ("podman container --root /x run ..."): help only,
// beside podman's common options.
constexpr OptionNames groupOptions = {{}, {}, "", "h"};

// The options of the commands that create a container: run and create. Some are newer clients'
// ("--retry"), some aliases the clients accept without showing them ("--net", "--dns-opt").
constexpr std::string_view containerWithValue[] = {
    "--add-host",
    "--annotation",
    "--arch",
    "--attach",
    "--authfile",
    "--blkio-weight",
    "--blkio-weight-device",
    "--cap-add",
    "--cap-drop",
    "--cgroup-conf",
    "--cgroup-parent",
    "--cgroupns",
    "--cgroups",
    "--chrootdirs",
    "--cidfile",
    "--conmon-pidfile",
    "--cpu-count",
    "--cpu-percent",
    "--cpu-period",
    "--cpu-quota",
    "--cpu-rt-period",
    "--cpu-rt-runtime",
    "--cpu-shares",
    "--cpus",
    "--cpuset-cpus",
    "--cpuset-mems",
    "--creds",
    "--decryption-key",
    "--detach-keys",
    "--device",
    "--device-cgroup-rule",
    "--device-read-bps",
    "--device-read-iops",
    "--device-write-bps",
    "--device-write-iops",
    "--dns",
    "--dns-opt",
    "--dns-option",
    "--dns-search",
    "--domainname",
    "--entrypoint",
    "--env",
    "--env-file",
    "--env-merge",
    "--expose",
    "--gidmap",
    "--gpus",
    "--group-add",
    "--group-entry",
    "--health-cmd",
    "--health-interval",
    "--health-log-destination",
    "--health-max-log-count",
    "--health-max-log-size",
    "--health-on-failure",
    "--health-retries",
    "--health-start-interval",
    "--health-start-period",
    "--health-startup-cmd",
    "--health-startup-interval",
    "--health-startup-retries",
    "--health-startup-success",
    "--health-startup-timeout",
    "--health-timeout",
    "--healthcheck-command",
    "--healthcheck-interval",
    "--healthcheck-retries",
    "--healthcheck-start-period",
    "--healthcheck-timeout",
    "--hostname",
    "--hosts-file",
    "--hostuser",
    "--image-volume",
    "--init-ctr",
    "--init-path",
    "--io-maxbandwidth",
    "--io-maxiops",
    "--ip",
    "--ip6",
    "--ipc",
    "--isolation",
    "--kernel-memory",
    "--label",
    "--label-file",
    "--link",
    "--link-local-ip",
    "--log-driver",
    "--log-opt",
    "--mac-address",
    "--memory",
    "--memory-reservation",
    "--memory-swap",
    "--memory-swappiness",
    "--mount",
    "--name",
    "--net",
    "--net-alias",
    "--network",
    "--network-alias",
    "--ns",
    "--oom-score-adj",
    "--os",
    "--override-arch",
    "--override-os",
    "--override-variant",
    "--passwd-entry",
    "--personality",
    "--pid",
    "--pidfile",
    "--pids-limit",
    "--platform",
    "--pod",
    "--pod-id-file",
    "--preserve-fd",
    "--preserve-fds",
    "--publish",
    "--pull",
    "--rdt-class",
    "--requires",
    "--restart",
    "--retry",
    "--retry-delay",
    "--sdnotify",
    "--seccomp-policy",
    "--secret",
    "--security-opt",
    "--shm-size",
    "--shm-size-systemd",
    "--signature-policy",
    "--stop-signal",
    "--stop-timeout",
    "--subgidname",
    "--subuidname",
    "--sysctl",
    "--systemd",
    "--timeout",
    "--tmpfs",
    "--tz",
    "--uidmap",
    "--ulimit",
    "--umask",
    "--unsetenv",
    "--user",
    "--userns",
    "--uts",
    "--variant",
    "--volume",
    "--volume-driver",
    "--volumes-from",
    "--workdir",
};
constexpr std::string_view containerSwitches[] = {
    "--detach",
    "--disable-content-trust",
    "--env-host",
    "--http-proxy",
    "--init",
    "--interactive",
    "--no-healthcheck",
    "--no-hosts",
    "--oom-kill-disable",
    "--passwd",
    "--privileged",
    "--publish-all",
    "--purge",
    "--quiet",
    "--read-only",
    "--read-only-tmpfs",
    "--replace",
    "--rm",
    "--rmi",
    "--rootfs",
    "--sig-proxy",
    "--tls-verify",
    "--tty",
    "--unsetenv-all",
    "--use-api-socket",
};
constexpr OptionNames containerOptions = {containerWithValue, containerSwitches, "acehlmpuvw",
                                          "Pdiqt"};

// The options of "pod create" and "pod clone", whose volumes go to the pod's infrastructure
// container.
constexpr std::string_view podWithValue[] = {
    "--add-host",
    "--blkio-weight",
    "--blkio-weight-device",
    "--cgroup-parent",
    "--cpu-shares",
    "--cpus",
    "--cpuset-cpus",
    "--cpuset-mems",
    "--device",
    "--device-read-bps",
    "--device-write-bps",
    "--dns",
    "--dns-opt",
    "--dns-option",
    "--dns-search",
    "--exit-policy",
    "--gidmap",
    "--hostname",
    "--infra-command",
    "--infra-conmon-pidfile",
    "--infra-image",
    "--infra-name",
    "--ip",
    "--ip6",
    "--label",
    "--label-file",
    "--mac-address",
    "--memory",
    "--memory-swap",
    "--name",
    "--net",
    "--network",
    "--network-alias",
    "--ns",
    "--pid",
    "--pod-id-file",
    "--publish",
    "--security-opt",
    "--share",
    "--shm-size",
    "--subgidname",
    "--subuidname",
    "--sysctl",
    "--uidmap",
    "--userns",
    "--uts",
    "--volume",
    "--volumes-from",
};
constexpr std::string_view podSwitches[] = {
    "--destroy", "--infra", "--no-hosts", "--replace", "--share-parent", "--start",
};
constexpr OptionNames podOptions = {podWithValue, podSwitches, "chlmnpv", ""};

enum class Arity { Unknown, Switch, Value };

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

Arity longArity(const OptionNames& level, std::string_view name) {
  for (const OptionNames* names : {&level, &podmanCommonOptions}) {
    if (listed(names->withValue, name))
      return Arity::Value;
    if (listed(names->switches, name))
      return Arity::Switch;
  }
  return Arity::Unknown;
}

Arity letterArity(const OptionNames& level, char letter) {
  if (level.lettersWithValue.find(letter) != std::string_view::npos)
    return Arity::Value;
  if (level.switchLetters.find(letter) != std::string_view::npos)
    return Arity::Switch;
  return Arity::Unknown;
}

// One option element: what it is called and where its value stands.
struct ParsedOption {
  std::string name;  // "--volume"; "-v" for the letter of a group that takes the value
  std::optional<size_t> valueElement;  // absent: no value (a switch, or a value option at the end)
  size_t valueOffset = 0;              // where the value starts in its element
  size_t next = 0;                     // the element after the option and its value
};

// The option at `arguments[at]`; nothing when that element is not an option (an operand, "-" or
// "--"); the option's name as the error when the level does not know it.
std::expected<std::optional<ParsedOption>, UnknownOption> parseOption(
    const std::vector<std::string>& arguments, size_t at, const OptionNames& level) {
  const std::string& argument = arguments[at];
  if (argument.size() < 2 || argument[0] != '-' || argument == "--")
    return std::nullopt;
  const bool hasNext = at + 1 < arguments.size();
  if (argument[1] == '-') {
    const size_t equals = argument.find('=');
    std::string name = argument.substr(0, equals);
    const Arity arity = longArity(level, name);
    if (arity == Arity::Unknown)
      return std::unexpected(UnknownOption{std::move(name)});
    if (equals != std::string::npos)
      return ParsedOption{std::move(name), at, equals + 1, at + 1};
    if (arity == Arity::Value && hasNext)
      return ParsedOption{std::move(name), at + 1, 0, at + 2};
    return ParsedOption{std::move(name), std::nullopt, 0, at + 1};
  }
  for (size_t letter = 1; letter < argument.size(); ++letter) {
    std::string name = {'-', argument[letter]};
    const Arity arity = letterArity(level, argument[letter]);
    if (arity == Arity::Unknown)
      return std::unexpected(UnknownOption{std::move(name)});
    const size_t value = letter + 1;
    if (arity == Arity::Switch) {
      // "-t=false": the rest of the element is the switch's value.
      if (value < argument.size() && argument[value] == '=')
        return ParsedOption{std::move(name), at, value + 1, at + 1};
      continue;
    }
    if (value < argument.size())
      return ParsedOption{std::move(name), at, argument[value] == '=' ? value + 1 : value, at + 1};
    if (hasNext)
      return ParsedOption{std::move(name), at + 1, 0, at + 2};
    return ParsedOption{std::move(name), std::nullopt, 0, at + 1};
  }
  return ParsedOption{argument, std::nullopt, 0, at + 1};
}

// The first element at or after `at` that is not an option of the level or its value.
std::expected<size_t, UnknownOption> skipOptions(const std::vector<std::string>& arguments,
                                                 size_t at, const OptionNames& level) {
  while (at < arguments.size()) {
    const auto option = parseOption(arguments, at, level);
    if (!option)
      return std::unexpected(option.error());
    if (!*option)
      break;
    at = (*option)->next;
  }
  // Before the command, "--" is no end of options the clients agree on: one takes it for an
  // option that swallows the element after it.
  if (at < arguments.size() && arguments[at] == "--")
    return std::unexpected(UnknownOption{"--"});
  return at;
}

// A command that creates a container or a pod: where its options start and which they are.
struct CreateCommand {
  size_t optionsStart = 0;
  const OptionNames* options = nullptr;
};

// The command of the client's arguments when it creates a container ("run", "create", "container
// run", "container create") or a pod ("pod create", "pod clone"); nothing for every other command.
std::expected<std::optional<CreateCommand>, UnknownOption> findCreateCommand(
    const std::vector<std::string>& arguments) {
  const auto command = skipOptions(arguments, 0, clientOptions);
  if (!command)
    return std::unexpected(command.error());
  if (*command == arguments.size())
    return std::nullopt;
  const std::string& word = arguments[*command];
  if (word == "run" || word == "create")
    return CreateCommand{*command + 1, &containerOptions};
  if (word != "container" && word != "pod")
    return std::nullopt;
  const auto verb = skipOptions(arguments, *command + 1, groupOptions);
  if (!verb)
    return std::unexpected(verb.error());
  if (*verb == arguments.size())
    return std::nullopt;
  const std::string& verbWord = arguments[*verb];
  if (word == "container" && (verbWord == "run" || verbWord == "create"))
    return CreateCommand{*verb + 1, &containerOptions};
  if (word == "pod" && (verbWord == "create" || verbWord == "clone"))
    return CreateCommand{*verb + 1, &podOptions};
  return std::nullopt;
}

}  // namespace

bool IsWritableByRealUser(const std::string& hostPath) {
  return ::access(hostPath.c_str(), W_OK) == 0;
}

std::string RewriteVolume(std::string_view volume, const WritableCheck& writable) {
  std::vector<std::string> parts = splitAll(volume, ':');
  if (parts.size() < 2 || writable(parts[0]))
    return std::string(volume);
  if (parts.size() == 3) {
    parts[2] = "ro";
    return joinAll(parts, ":");
  }
  return std::string(volume) + ":ro";
}

std::string RewriteMount(std::string_view mount, const WritableCheck& writable) {
  std::vector<std::string> fields = readCsvRecord(mount);
  if (lower(lastValue(fields, {"type"}).value_or("")) != "bind")
    return std::string(mount);
  const auto source = lastValue(fields, {"source", "src"});
  if (source && writable(*source))
    return std::string(mount);
  std::erase_if(fields, [](const std::string& field) {
    const std::string key = fieldKey(field);
    return key == "readonly" || key == "ro";
  });
  fields.emplace_back("readonly");
  std::vector<std::string> written;
  for (const auto& field : fields)
    written.push_back(writeCsvField(field));
  return joinAll(written, ",");
}

std::expected<std::vector<std::string>, UnknownOption> RewriteArguments(
    const std::vector<std::string>& arguments, const WritableCheck& writable) {
  const auto command = findCreateCommand(arguments);
  if (!command)
    return std::unexpected(command.error());
  if (!*command)
    return arguments;
  std::vector<std::string> rewritten = arguments;
  // The options end at the first operand (the image, or the pod's name); what follows an image is
  // the container's own command.
  for (size_t at = (*command)->optionsStart; at < arguments.size();) {
    const auto option = parseOption(arguments, at, *(*command)->options);
    if (!option)
      return std::unexpected(option.error());
    if (!*option)
      break;
    const ParsedOption& parsed = **option;
    at = parsed.next;
    const bool isMount = parsed.name == "--mount";
    if (!parsed.valueElement || !(isMount || parsed.name == "-v" || parsed.name == "--volume"))
      continue;
    std::string& element = rewritten[*parsed.valueElement];
    const std::string_view value = std::string_view(element).substr(parsed.valueOffset);
    std::string replaced = isMount ? RewriteMount(value, writable) : RewriteVolume(value, writable);
    element.replace(parsed.valueOffset, std::string::npos, replaced);
  }
  return rewritten;
}

std::string KeptClientPath(std::string_view invokedName) {
  const size_t slash = invokedName.rfind('/');
  const size_t baseName = slash == std::string_view::npos ? 0 : slash + 1;
  // Appended piece by piece: GCC 12 at -O3 takes `"s" + name` for an overlapping copy (a false
  // -Wrestrict).
  std::string kept(invokedName.substr(0, baseName));
  kept += 's';
  kept += invokedName.substr(baseName);
  return kept;
}

}  // namespace vxu::docker
