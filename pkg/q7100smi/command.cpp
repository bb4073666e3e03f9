#include "pkg/q7100smi/command.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace vxu::q7100smi {
namespace {

// Both ends of a pipe, closed when it goes out of scope.
struct pipeFds {
  int read = -1;
  int write = -1;
  ~pipeFds() {
    closeRead();
    closeWrite();
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void closeRead() {
    if (read >= 0)
      ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0)
      ::close(write);
    write = -1;
  }
};

Error startError(const std::string& program, int err) {
  return Errorf("fork/exec {}: {}", program, std::strerror(err));
}

// Reads both pipes until each reaches its end, so that neither output can fill up and block the
// program while the other is being read.
void drain(pipeFds& out, std::string& outText, pipeFds& err, std::string& errText) {
  std::array<char, 4096> buffer{};
  while (out.read >= 0 || err.read >= 0) {
    std::array<pollfd, 2> polled{pollfd{out.read, POLLIN, 0}, pollfd{err.read, POLLIN, 0}};
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    const std::array<std::pair<pipeFds*, std::string*>, 2> streams{
        {{&out, &outText}, {&err, &errText}}};
    for (size_t i = 0; i < streams.size(); ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0)
        continue;
      const ssize_t n = ::read(polled[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        streams[i].second->append(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        streams[i].first->closeRead();
      }
    }
  }
}

std::string signalName(int signal) {
  std::string name = ::strsignal(signal);
  if (!name.empty())
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

Result<> waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return Fail(Errorf("wait: {}", std::strerror(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return {};
  if (WIFSIGNALED(status))
    return Fail(Errorf("signal: {}", signalName(WTERMSIG(status))));
  return Fail(Errorf("exit status {}", WEXITSTATUS(status)));
}

Result<> run(preparedCommand& command) {
  if (command.args.empty())
    return Fail(Error("exec: no command"));
  pipeFds out;
  pipeFds err;
  if (!out.open() || !err.open())
    return Fail(Errorf("pipe: {}", std::strerror(errno)));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  std::vector<char*> argv;
  for (auto& arg : command.args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, command.args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  out.closeWrite();
  err.closeWrite();
  if (spawned != 0)
    return Fail(startError(command.args[0], spawned));

  drain(out, command.Stdout, err, command.Stderr);
  return waitFor(pid);
}

}  // namespace

Result<> defaultRunCmd(preparedCommand& command) {
  if (auto ran = run(command); !ran)
    return Fail(Wrapf("error running command: {}", ran.error()));
  return {};
}

}  // namespace vxu::q7100smi
