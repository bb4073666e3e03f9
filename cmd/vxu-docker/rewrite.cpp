#include "cmd/vxu-docker/rewrite.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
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

// Which options of a command line take a value: long options by name (the value follows as the
// next element or after "="), single-letter options by letter (the value is the rest of the
// element, after an optional "=", or the next element). Every other option is a switch. The
// tables hold the options of both clients the wrapper stands in for, docker and podman; a value
// option missing here would end the rewrite early at its value, taken for the image.
struct OptionTable {
  std::span<const std::string_view> longWithValue;
  std::string_view shortWithValue;
};

// Options before the command ("docker --context x run ...").
constexpr std::string_view kGlobalLongWithValue[] = {
    "--cdi-spec-dir",
    "--cgroup-manager",
    "--config",
    "--conmon",
    "--connection",
    "--context",
    "--db-backend",
    "--events-backend",
    "--hooks-dir",
    "--host",
    "--identity",
    "--imagestore",
    "--log-level",
    "--module",
    "--network-cmd-path",
    "--network-config-dir",
    "--out",
    "--root",
    "--runroot",
    "--runtime",
    "--runtime-flag",
    "--ssh",
    "--storage-driver",
    "--storage-opt",
    "--tlscacert",
    "--tlscert",
    "--tlskey",
    "--tmpdir",
    "--url",
    "--volumepath",
};
constexpr OptionTable kGlobalOptions = {kGlobalLongWithValue, "cHl"};

// Options of the commands that create a container: run and create.
constexpr std::string_view kCreateLongWithValue[] = {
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
    "--hostname",
    "--hosts-file",
    "--hostuser",
    "--image-volume",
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
    "--oom-score-adj",
    "--os",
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
    "--runtime",
    "--sdnotify",
    "--seccomp-policy",
    "--secret",
    "--security-opt",
    "--shm-size",
    "--shm-size-systemd",
    "--stop-signal",
    "--stop-timeout",
    "--storage-opt",
    "--subgidname",
    "--subuidname",
    "--sysctl",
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
constexpr OptionTable kCreateOptions = {kCreateLongWithValue, "acehlmpuvw"};

// One option element: what it is called and where its value stands.
struct ParsedOption {
  std::string name;  // "--volume"; "-v" for the letter of a group that takes the value
  std::optional<size_t> valueElement;  // absent: no value (a switch, or a value option at the end)
  size_t valueOffset = 0;              // where the value starts in its element
  size_t next = 0;                     // the element after the option and its value
};

// The option at `arguments[at]`, or nothing when that element is not an option (an operand, "-"
// or the "--" that ends the options).
std::optional<ParsedOption> parseOption(const std::vector<std::string>& arguments, size_t at,
                                        const OptionTable& table) {
  const std::string& argument = arguments[at];
  if (argument.size() < 2 || argument[0] != '-' || argument == "--")
    return std::nullopt;
  const bool hasNext = at + 1 < arguments.size();
  if (argument[1] == '-') {
    const size_t equals = argument.find('=');
    std::string name = argument.substr(0, equals);
    if (equals != std::string::npos)
      return ParsedOption{std::move(name), at, equals + 1, at + 1};
    const bool takesValue = std::find(table.longWithValue.begin(), table.longWithValue.end(),
                                      name) != table.longWithValue.end();
    if (takesValue && hasNext)
      return ParsedOption{std::move(name), at + 1, 0, at + 2};
    return ParsedOption{std::move(name), std::nullopt, 0, at + 1};
  }
  for (size_t letter = 1; letter < argument.size(); ++letter) {
    if (table.shortWithValue.find(argument[letter]) == std::string_view::npos)
      continue;
    std::string name = {'-', argument[letter]};
    size_t value = letter + 1;
    if (value < argument.size())
      return ParsedOption{std::move(name), at, argument[value] == '=' ? value + 1 : value, at + 1};
    if (hasNext)
      return ParsedOption{std::move(name), at + 1, 0, at + 2};
    return ParsedOption{std::move(name), std::nullopt, 0, at + 1};
  }
  return ParsedOption{argument, std::nullopt, 0, at + 1};
}

// Where the options of the command start when the command creates a container ("run", "create",
// "container run", "container create"); nothing for every other command.
std::optional<size_t> createOptionsStart(const std::vector<std::string>& arguments) {
  size_t at = 0;
  while (at < arguments.size()) {
    const auto option = parseOption(arguments, at, kGlobalOptions);
    if (!option)
      break;
    at = option->next;
  }
  const auto isCreate = [&](size_t i) {
    return i < arguments.size() && (arguments[i] == "run" || arguments[i] == "create");
  };
  if (isCreate(at))
    return at + 1;
  if (at < arguments.size() && arguments[at] == "container" && isCreate(at + 1))
    return at + 2;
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

std::vector<std::string> RewriteArguments(const std::vector<std::string>& arguments,
                                          const WritableCheck& writable) {
  const auto start = createOptionsStart(arguments);
  if (!start)
    return arguments;
  std::vector<std::string> rewritten = arguments;
  // The options end at the image, the first operand; what follows is the container's own command.
  for (size_t at = *start; at < arguments.size();) {
    const auto option = parseOption(arguments, at, kCreateOptions);
    if (!option)
      break;
    if (option->valueElement) {
      std::string& element = rewritten[*option->valueElement];
      const std::string value = element.substr(option->valueOffset);
      element.resize(option->valueOffset);
      if (option->name == "--mount")
        element += RewriteMount(value, writable);
      else if (option->name == "-v" || option->name == "--volume")
        element += RewriteVolume(value, writable);
      else
        element += value;
    }
    at = option->next;
  }
  return rewritten;
}

std::string KeptClientPath(std::string_view invokedName) {
  const size_t slash = invokedName.rfind('/');
  if (slash == std::string_view::npos)
    return "s" + std::string(invokedName);
  return std::string(invokedName.substr(0, slash + 1)) + "s" +
         std::string(invokedName.substr(slash + 1));
}

}  // namespace vxu::docker
