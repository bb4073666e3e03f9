#include "cmd/vxu-ctk/rootless/rootless.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/base/system_error.h"
#include "internal/cli/action.h"
#include "internal/cli/root.h"

extern char** environ;

namespace vxu::ctk::rootless {
namespace {

constexpr const char* binDirectory = "/usr/bin";

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Copies with the cp program found through PATH, so the copy gets cp's usual permission bits.
Result<> copyFile(const std::string& from, const std::string& to) {
  const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (spawned != 0)
    // Kept as written, like "signal: " and "exit status " below (Go's process texts).
    return Fail(SystemError("exec:", "\"cp\"", spawned));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return Fail(SystemError("wait for", "cp", errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return {};
  if (WIFSIGNALED(status))
    return Fail(Errorf("signal: {}", ::strsignal(WTERMSIG(status))));
  return Fail(Errorf("exit status {}", WEXITSTATUS(status)));
}

Result<> regularFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return Fail(SystemError("stat", path, errno));
  if (!S_ISREG(info.st_mode))
    return Fail(Errorf("{} is not a regular file", path));
  return {};
}

Result<> checkRuntime(const std::string& runtime) {
  if (runtime != "docker" && runtime != "podman")
    return Fail(Errorf("invalid runtime {}", runtime));
  return {};
}

// The files of one client's wrapping.
struct Client {
  Client(const std::string& runtime, const std::string& binDir)
      : path(binDir + "/" + runtime),
        kept(binDir + "/s" + runtime),
        wrapper(binDir + "/vxu-docker") {}

  const std::string path;
  const std::string kept;
  const std::string wrapper;
};

// Where the package manager puts the client: the client itself, or the kept name when an earlier
// run diverted it there; a diversion of someone else's is refused.
Result<bool> divertedByUs(const Client& client, const Packages& packages) {
  auto trueName = packages.TrueName(client.path);
  if (!trueName)
    return Fail(Wrapf("failed to look up the diversion of {}: {}", client.path, trueName.error()));
  if (*trueName == client.kept)
    return true;
  if (*trueName != client.path)
    return Fail(Errorf("{} is diverted to {}: the wrapper would not take its place", client.path,
                       *trueName));
  return false;
}

}  // namespace

Result<> InstallWrapper(const std::string& runtime, const std::string& binDir, Packages& packages) {
  if (auto known = checkRuntime(runtime); !known)
    return known;
  const Client client(runtime, binDir);
  const auto copyFailed = [&](const Error& cause) {
    return Wrapf("failed to copy vxu-docker to {}: {}", client.path, cause);
  };

  // Checked before anything changes: the client must never be removed for a wrapper that is not
  // there to take its place.
  if (auto present = regularFile(client.wrapper); !present)
    return Fail(copyFailed(present.error()));
  auto diverted = divertedByUs(client, packages);
  if (!diverted)
    return Fail(diverted.error());

  const bool divertNow = !*diverted && packages.Owns(client.path);
  if (divertNow) {
    // A client kept by an earlier run without a diversion stays the real one: the diversion
    // moves the package's file only when nothing is kept yet.
    const bool keptAlready = exists(client.kept);
    if (!keptAlready && !exists(client.path))
      return Fail(Errorf("failed to divert {} to {}: there is no client to keep", client.path,
                         client.kept));
    if (auto divert = packages.Divert(client.path, client.kept, !keptAlready); !divert)
      return Fail(Wrapf("failed to divert {} to {}: {}", client.path, client.kept, divert.error()));
  } else if (!exists(client.kept)) {
    // Without the kept copy the real client would be lost, so a failed copy ends here.
    if (auto copied = copyFile(client.path, client.kept); !copied)
      return Fail(Wrapf("failed to copy {} to {}: {}", client.path, client.kept, copied.error()));
  }
  if (exists(client.path))
    ::unlink(client.path.c_str());
  auto copied = copyFile(client.wrapper, client.path);
  if (copied)
    return {};
  // The host keeps a client: the real one goes back to its place.
  ::unlink(client.path.c_str());
  auto restored =
      divertNow ? packages.Undivert(client.path, client.kept) : copyFile(client.kept, client.path);
  if (!restored) {
    return Fail(*Error::Join(
        {copyFailed(copied.error()),
         Wrapf("failed to restore {} from {}: {}", client.path, client.kept, restored.error())}));
  }
  return Fail(copyFailed(copied.error()));
}

Result<> RemoveWrapper(const std::string& runtime, const std::string& binDir, Packages& packages) {
  if (auto known = checkRuntime(runtime); !known)
    return known;
  const Client client(runtime, binDir);
  auto diverted = divertedByUs(client, packages);
  if (!diverted)
    return Fail(diverted.error());
  if (!exists(client.kept))
    return Fail(Errorf("nothing to undo: {} does not exist", client.kept));
  if (!*diverted) {
    if (::rename(client.kept.c_str(), client.path.c_str()) != 0)
      return Fail(SystemError("rename", client.kept, errno));
    return {};
  }
  // The diversion moves the kept client back only to a free place; the wrapper waits aside
  // until it has, so that a failure leaves the host as it was.
  const std::string aside = client.path + ".vxu-wrapper";
  if (exists(client.path) && ::rename(client.path.c_str(), aside.c_str()) != 0)
    return Fail(SystemError("rename", client.path, errno));
  if (auto undiverted = packages.Undivert(client.path, client.kept); !undiverted) {
    ::rename(aside.c_str(), client.path.c_str());
    return Fail(Wrapf("failed to remove the diversion of {}: {}", client.path, undiverted.error()));
  }
  ::unlink(aside.c_str());
  return {};
}

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger, cli::Reach&) {
  auto runtime = std::make_shared<std::string>("docker");
  auto undo = std::make_shared<bool>(false);
  CLI::App& command = *parent.add_subcommand(
      "rootless", "Provide tools for configuring rootless container runtimes");
  command.add_option("--runtime,-r", *runtime, "docker or podman")->capture_default_str();
  command.add_flag("--undo", *undo,
                   "put the real client back in place of the wrapper, and remove the diversion "
                   "that kept it");
  cli::SetAction(command, cli::WithBefore(cli::RequireRoot, [runtime, undo, logger] {
                   auto packages = NewDpkg(logger);
                   return *undo ? RemoveWrapper(*runtime, binDirectory, *packages)
                                : InstallWrapper(*runtime, binDirectory, *packages);
                 }));
}

}  // namespace vxu::ctk::rootless
