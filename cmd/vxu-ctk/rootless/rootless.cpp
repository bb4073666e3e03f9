#include "cmd/vxu-ctk/rootless/rootless.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    return Fail(Errorf("exec: \"cp\": {}", std::strerror(spawned)));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return Fail(Errorf("wait for cp: {}", std::strerror(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return {};
  if (WIFSIGNALED(status))
    return Fail(Errorf("signal: {}", ::strsignal(WTERMSIG(status))));
  return Fail(Errorf("exit status {}", WEXITSTATUS(status)));
}

}  // namespace

Result<> installWrapper(const std::string& runtime, const std::string& binDir) {
  if (runtime != "docker" && runtime != "podman")
    return Fail(Errorf("invalid runtime {}", runtime));
  const std::string client = binDir + "/" + runtime;
  const std::string kept = binDir + "/s" + runtime;

  // Without the kept copy the real client would be lost, so a failed copy ends here.
  if (!exists(kept)) {
    if (auto copied = copyFile(client, kept); !copied)
      return Fail(Wrapf("failed to copy {} to {}: {}", client, kept, copied.error()));
  }
  if (exists(client))
    ::unlink(client.c_str());
  if (auto copied = copyFile(binDir + "/vxu-docker", client); !copied)
    return Fail(Wrapf("failed to copy vxu-docker to {}: {}", client, copied.error()));
  return {};
}

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Interface>) {
  auto runtime = std::make_shared<std::string>("docker");
  CLI::App& command = *parent.add_subcommand(
      "rootless", "Provide tools for configuring rootless container runtimes");
  command.add_option("--runtime,-r", *runtime, "docker or podman")->capture_default_str();
  cli::SetAction(command, cli::WithBefore(cli::RequireRoot, [runtime] {
                   return installWrapper(*runtime, binDirectory);
                 }));
}

}  // namespace vxu::ctk::rootless
