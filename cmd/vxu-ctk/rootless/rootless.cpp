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

}  // namespace

Result<> installWrapper(const std::string& runtime, const std::string& binDir) {
  if (runtime != "docker" && runtime != "podman")
    return Fail(Errorf("invalid runtime {}", runtime));
  const std::string client = binDir + "/" + runtime;
  const std::string kept = binDir + "/s" + runtime;
  const std::string wrapper = binDir + "/vxu-docker";
  const auto copyFailed = [&](const Error& cause) {
    return Wrapf("failed to copy vxu-docker to {}: {}", client, cause);
  };

  // Checked before anything changes: the client must never be removed for a wrapper that is not
  // there to take its place.
  if (auto present = regularFile(wrapper); !present)
    return Fail(copyFailed(present.error()));

  // Without the kept copy the real client would be lost, so a failed copy ends here.
  if (!exists(kept)) {
    if (auto copied = copyFile(client, kept); !copied)
      return Fail(Wrapf("failed to copy {} to {}: {}", client, kept, copied.error()));
  }
  if (exists(client))
    ::unlink(client.c_str());
  auto copied = copyFile(wrapper, client);
  if (copied)
    return {};
  // The host keeps a client: the real one goes back to its place.
  ::unlink(client.c_str());
  if (auto restored = copyFile(kept, client); !restored) {
    return Fail(*Error::Join({copyFailed(copied.error()), Wrapf("failed to restore {} from {}: {}",
                                                                client, kept, restored.error())}));
  }
  return Fail(copyFailed(copied.error()));
}

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger>) {
  auto runtime = std::make_shared<std::string>("docker");
  CLI::App& command = *parent.add_subcommand(
      "rootless", "Provide tools for configuring rootless container runtimes");
  command.add_option("--runtime,-r", *runtime, "docker or podman")->capture_default_str();
  cli::SetAction(command, cli::WithBefore(cli::RequireRoot, [runtime] {
                   return installWrapper(*runtime, binDirectory);
                 }));
}

}  // namespace vxu::ctk::rootless
