/*
 * Carries the groups a create added to a container over to its later exec sessions. InjectedGroups
 * finds them by comparing the process groups before and after the change, and an ExecGroupsRecord
 * keeps them in a small text file named by runtime root and container. For an exec,
 * ParseExecCommand finds the container identifier on the command line, and the runtime built by
 * NewExecGroupsRuntime adds the groups to the process file before handing the command on.
 * Directory, root and identifier must match on both sides, or the exec finds no record.
 */
#include "internal/oci/exec_groups.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "internal/base/atomic_file.h"
#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/base/read_file.h"
#include "internal/base/system_error.h"
#include "internal/oci/spec_file.h"

namespace vxu::oci {
namespace {

// A record holds a few numbers; anything larger is not one.
constexpr size_t maxRecordBytes = 4096;

// FNV-1a: a name for the runtime's root that stays the same from one build to the next.
uint64_t rootHash(std::string_view root) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : root) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::optional<uint32_t> parseGid(std::string_view text) {
  uint32_t gid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), gid);
  // The whole word must be a number that fits: "44x" stops before its end, and 4294967296 is out
  // of range for 32 bits.
  if (error != std::errc() || end != text.data() + text.size() || text.empty())
    return std::nullopt;
  return gid;
}

Gids gidsOf(const Specification& user) {
  Gids gids;
  const auto list = user.find("additionalGids");
  if (list == user.end() || !list->is_array())
    return gids;
  for (const auto& gid : *list) {
    // Anything but a non-negative integer, such as a string or -1, is skipped rather than
    // reported.
    if (gid.is_number_unsigned())
      gids.push_back(gid.get<uint32_t>());
  }
  return gids;
}

}  // namespace

Gids ProcessGroups(const Specification& spec) {
  const auto process = spec.find("process");
  if (process == spec.end() || !process->is_object())
    return {};
  const auto user = process->find("user");
  if (user == process->end() || !user->is_object())
    return {};
  return gidsOf(*user);
}

namespace {

bool contains(const Gids& gids, uint32_t gid) {
  return std::ranges::find(gids, gid) != gids.end();
}

// takesValue tells ParseExecCommand whether the word after the option belongs to it; a wrong entry
// would make it take a value for the container, or the container for a value.
struct ExecOption {
  std::string_view name;
  bool takesValue;
};

// The options of runc's and crun's exec.
constexpr std::array<ExecOption, 25> execOptions = {{
    {"console-socket", true},
    {"pidfd-socket", true},
    {"cwd", true},
    {"env", true},
    {"e", true},
    {"user", true},
    {"u", true},
    {"additional-gids", true},
    {"g", true},
    {"process", true},
    {"p", true},
    {"pid-file", true},
    {"process-label", true},
    {"apparmor", true},
    {"cap", true},
    {"c", true},
    {"preserve-fds", true},
    {"cgroup", true},
    {"tty", false},
    {"t", false},
    {"detach", false},
    {"d", false},
    {"no-new-privs", false},
    {"ignore-paused", false},
    {"keep-fds", false},
}};

const ExecOption* findExecOption(std::string_view name) {
  const auto found = std::ranges::find(execOptions, name, &ExecOption::name);
  return found == execOptions.end() ? nullptr : &*found;
}

class ExecGroupsRuntime : public Runtime {
 public:
  ExecGroupsRuntime(std::shared_ptr<const logger::Logger> logger,
                    std::shared_ptr<const Runtime> runtime, ExecCommand exec, Gids gids)
      : logger_(std::move(logger)),
        runtime_(std::move(runtime)),
        exec_(std::move(exec)),
        gids_(std::move(gids)) {}

  Result<> Exec(const std::vector<std::string>& args) const override {
    logger_->Infof("Adding supplementary groups {} to the exec process of container {}",
                   GoList(gids_), exec_.containerId);
    // The groups go in before the command is handed on; if that fails, the exec is not run at all.
    if (auto added = addToProcessFile(); !added) {
      return Fail(Errorf("error adding the container's groups to the process of the exec: {}",
                         added.error()));
    }
    return runtime_->Exec(args);
  }

 private:
  Result<> addToProcessFile() const {
    FileSpec file(exec_.processFile);
    auto process = file.Load();
    if (!process)
      return Fail(process.error());
    // The loaded process is changed in place; with nothing missing the file is not rewritten.
    if (!AddGroupsToProcess(**process, gids_))
      return {};
    return file.Flush();
  }

  std::shared_ptr<const logger::Logger> logger_;
  std::shared_ptr<const Runtime> runtime_;
  ExecCommand exec_;
  Gids gids_;
};

}  // namespace

std::string ExecGroupsDirectory() {
  if (::geteuid() == 0)
    return "/run/vxu-container-runtime/exec-groups";
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir == nullptr || *runtimeDir == '\0')
    return "";
  return JoinPath({runtimeDir, "vxu-container-runtime/exec-groups"});
}

std::optional<ExecGroupsRecord> ExecGroupsRecord::For(const std::string& directory,
                                                      const std::string& root,
                                                      const std::string& containerId) {
  if (directory.empty() || containerId.empty() || containerId == "." || containerId == ".." ||
      containerId.size() > 200 || containerId.find('/') != std::string::npos) {
    return std::nullopt;
  }
  // The root is hashed because it can hold slashes and be of any length; with 16 digits, a dash
  // and up to 200 bytes of identifier the name has at most 217 bytes, below Linux's usual limit of
  // 255. It is hashed as spelled, so "/r" and "/r/" name different records.
  std::string name = fmt::format("{:016x}-{}", rootHash(root), containerId);
  return ExecGroupsRecord(directory, JoinPath({directory, name}));
}

Result<> ExecGroupsRecord::Write(const Gids& gids) const {
  std::string text;
  // {44, 4242} becomes "44 4242" and a newline; an empty list is a lone newline, which Read gives
  // back as no groups.
  for (const uint32_t gid : gids)
    text += fmt::format("{}{}", text.empty() ? "" : " ", gid);
  text += '\n';
  // Not synced: the record serves containers that do not outlive the host's running.
  const AtomicWriteOptions options{.newFileMode = 0600, .sync = false};
  auto written = WriteFileAtomic(path_, text, options);
  // The directory is made by the first record after a boot, not looked for by every create.
  if (written || !IsNotExist(written.error()))
    return written;
  // Parent first, as mkdir makes one level at a time. EEXIST is fine: another create may have made
  // the directory since the failed write.
  for (const std::string& dir : {DirPath(directory_), directory_}) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return Fail(SystemError("mkdir", dir, errno));
  }
  return WriteFileAtomic(path_, text, options);
}

Result<Gids> ExecGroupsRecord::Read() const {
  const UniqueFd fd = OpenForReading(path_);
  // errno is still the one left by the open, so these checks must come before any other call.
  if (!fd.Valid() && errno == ENOENT)
    return Gids{};
  if (!fd.Valid())
    return Fail(SystemError("open", path_, errno));
  const auto text = ReadOpenedRegularFile(fd.Get(), path_, maxRecordBytes);
  if (!text)
    return Fail(text.error());
  Gids gids;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t start = rest.find_first_not_of(" \n");
    if (start == rest.npos)
      break;
    rest.remove_prefix(start);
    const std::string_view word = rest.substr(0, rest.find_first_of(" \n"));
    const auto gid = parseGid(word);
    if (!gid)
      return Fail(Errorf("read {}: not a group number: '{}'", path_, word));
    gids.push_back(*gid);
    rest.remove_prefix(word.size());
  }
  return gids;
}

Result<> ExecGroupsRecord::Remove() const {
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
    return Fail(SystemError("remove", path_, errno));
  return {};
}

Gids InjectedGroups(const Gids& before, const Specification& after) {
  Gids injected;
  for (const uint32_t gid : ProcessGroups(after)) {
    // Checking both lists drops repeats too: before {4} and after {4, 44, 44} give {44}.
    if (!contains(before, gid) && !contains(injected, gid))
      injected.push_back(gid);
  }
  return injected;
}

bool AddGroupsToProcess(Specification& process, const Gids& gids) {
  // Indexing adds a null user when there is none; it is replaced below only if a group has to be
  // added.
  Specification& user = process["user"];
  const Gids had = user.is_object() ? gidsOf(user) : Gids{};
  Gids missing;
  for (const uint32_t gid : gids) {
    if (!contains(had, gid) && !contains(missing, gid))
      missing.push_back(gid);
  }
  if (missing.empty())
    return false;
  if (!user.is_object())
    user = {{"uid", 0}, {"gid", 0}};
  Specification& list = user["additionalGids"];
  if (!list.is_array())
    list = Specification::array();
  for (const uint32_t gid : missing)
    list.push_back(gid);
  return true;
}

// Walks the words after the subcommand to the first that is neither an option nor an option's
// value: that is the container, and the words after it are not looked at. For "exec -p=/p.json -t
// c1" it takes the file from -p, passes over -t and returns c1.
std::optional<ExecCommand> ParseExecCommand(const ShimCommand& command) {
  if (command.subcommand != "exec")
    return std::nullopt;
  const auto& args = command.args;
  ExecCommand exec;
  for (size_t i = command.subcommandIndex + 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      if (i + 1 == args.size())
        return std::nullopt;
      exec.containerId = args[i + 1];
      return exec;
    }
    if (!arg.starts_with('-') || arg == "-") {
      exec.containerId = arg;
      return exec;
    }
    const size_t equals = arg.find('=');
    // One or two dashes are stripped alike; without "=", equals is npos and the first substr keeps
    // the whole word.
    const std::string_view name = arg.substr(0, equals).substr(arg.starts_with("--") ? 2 : 1);
    const ExecOption* option = findExecOption(name);
    if (option == nullptr)
      return std::nullopt;
    if (!option->takesValue)
      continue;
    std::string_view value;
    if (equals != arg.npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next word is the value even if it starts with a dash; stepping i past it keeps it from
      // being read as an option or the container.
      value = args[++i];
    } else {
      return std::nullopt;
    }
    if (name == "process" || name == "p")
      exec.processFile = value;
  }
  return std::nullopt;
}

// `exec` must name a process file, because Exec loads it without checking for an empty path.
std::shared_ptr<const Runtime> NewExecGroupsRuntime(std::shared_ptr<const logger::Logger> logger,
                                                    std::shared_ptr<const Runtime> runtime,
                                                    ExecCommand exec, Gids gids) {
  return std::make_shared<const ExecGroupsRuntime>(std::move(logger), std::move(runtime),
                                                   std::move(exec), std::move(gids));
}

}  // namespace vxu::oci
