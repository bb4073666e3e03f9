// vxu-docker: stands in for the container engine's client, makes unwritable volumes read-only and
// hands everything else to the kept client unchanged. Its exit status is the client's, so that
// scripts see the client's own failures (125, 126, 127...); a client ended by signal N gives
// 128 + N, as shells report it. The wrapper speaks only in one line on standard error: when the
// client cannot be started (status 1), and when the command line holds an option the wrapper does
// not know (status 125, the clients' own status for a command line they refuse; the client is not
// started).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cmd/vxu-docker/rewrite.h"

extern char** environ;

namespace {

constexpr int statusUnknownOption = 125;

// Like system(3), the wrapper ignores the terminal's interrupt and quit keys while the client
// runs, so that the client decides what they do; the client gets back the dispositions the
// wrapper was started with.
class TerminalSignalsIgnored {
 public:
  TerminalSignalsIgnored() {
    sigemptyset(&restoreInChild_);
    for (const int signal : {SIGINT, SIGQUIT}) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      struct sigaction previous {};
      if (sigaction(signal, &ignore, &previous) == 0 && previous.sa_handler == SIG_DFL) {
        sigaddset(&restoreInChild_, signal);
      }
    }
  }
  const sigset_t& RestoreInChild() const { return restoreInChild_; }

 private:
  sigset_t restoreInChild_;
};

int runClient(const std::string& client, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(client.c_str()));
  for (const auto& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const TerminalSignalsIgnored ignored;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &ignored.RestoreInChild());
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int spawned =
      posix_spawnp(&child, client.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    std::fprintf(stderr, "vxu-docker: cannot start %s: %s\n", client.c_str(),
                 std::strerror(spawned));
    return 1;
  }

  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "vxu-docker: cannot wait for %s: %s\n", client.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 1)
    return 1;
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto rewritten =
        vxu::docker::RewriteArguments(arguments, vxu::docker::IsWritableByRealUser);
    if (!rewritten) {
      std::fprintf(stderr,
                   "vxu-docker: unknown option %s; the client is not started, as the wrapper "
                   "cannot tell which of the arguments after it are volumes\n",
                   rewritten.error().name.c_str());
      return statusUnknownOption;
    }
    return runClient(vxu::docker::KeptClientPath(argv[0]), *rewritten);
  } catch (const std::exception& unexpected) {
    // Out of memory, say: the client was not started.
    std::fprintf(stderr, "vxu-docker: %s\n", unexpected.what());
  } catch (...) {
    std::fprintf(stderr, "vxu-docker: unexpected failure of unknown kind\n");
  }
  return 1;
}
