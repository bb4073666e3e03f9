#include "pkg/q7100smi/command.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>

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

std::string milliseconds(std::chrono::milliseconds duration) {
  return duration.count() % 1000 == 0 ? fmt::format("{}s", duration.count() / 1000)
                                      : fmt::format("{}ms", duration.count());
}

// Watches a started program: reads both pipes until each reaches its end, so that neither output
// can fill up and block the program while the other is being read, and notices the program's exit
// through a process descriptor. Ends at the command's deadline, and shortly after the exit when a
// process the program left behind keeps an output open.
class watcher {
 public:
  watcher(preparedCommand& command, pid_t pid, int pidFd, pipeFds& out, pipeFds& err)
      : command_(command), pid_(pid), pidFd_(pidFd), out_(out), err_(err) {}

  // The wait status of the program, or why watching it ended early; the program is reaped in
  // every case.
  Result<int> watch() {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + command_.deadline;
    std::optional<clock::time_point> closeBy;
    std::optional<int> status;
    while (out_.read >= 0 || err_.read >= 0 || !status) {
      const auto until = closeBy ? std::min(*closeBy, deadline) : deadline;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock::now());
      std::array<pollfd, 3> polled{pollfd{out_.read, POLLIN, 0}, pollfd{err_.read, POLLIN, 0},
                                   pollfd{status ? -1 : pidFd_, POLLIN, 0}};
      const int ready =
          left.count() > 0 ? ::poll(polled.data(), polled.size(), int(left.count())) : 0;
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready < 0)
        return stop(Errorf("poll: {}", std::strerror(errno)));
      if (ready == 0) {
        if (!status)
          return stop(Errorf("timed out after {}", milliseconds(command_.deadline)));
        return Fail(Errorf("output still open {} after exit", milliseconds(command_.closeGrace)));
      }
      if (polled[2].revents != 0) {
        status = reap();
        closeBy = clock::now() + command_.closeGrace;
      }
      if (auto read = readReady(polled); !read)
        return stop(read.error());
    }
    return *status;
  }

 private:
  Result<> readReady(const std::array<pollfd, 3>& polled) {
    const std::array<std::pair<pipeFds*, std::string*>, 2> streams{
        {{&out_, &command_.Stdout}, {&err_, &command_.Stderr}}};
    std::array<char, 65536> buffer{};
    for (size_t i = 0; i < streams.size(); ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0)
        continue;
      const ssize_t n = ::read(polled[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        if (streams[i].second->size() + size_t(n) > command_.maxOutputBytes)
          return Fail(Errorf("output larger than {} bytes", command_.maxOutputBytes));
        streams[i].second->append(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        streams[i].first->closeRead();
      }
    }
    return {};
  }

  // Kills the program if it still runs and reaps it; the error stands.
  std::unexpected<Error> stop(Error err) {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      reap();
    }
    return Fail(std::move(err));
  }

  int reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }

  preparedCommand& command_;
  pid_t pid_;
  int pidFd_;
  pipeFds& out_;
  pipeFds& err_;
  bool reaped_ = false;
};

std::string signalName(int signal) {
  std::string name = ::strsignal(signal);
  if (!name.empty())
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

Result<> exitResult(int status) {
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

  // Opened before the program is reaped, so the descriptor cannot name another process.
  const int pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return Fail(Errorf("pidfd_open: {}", std::strerror(error)));
  }
  auto status = watcher(command, pid, pidFd, out, err).watch();
  ::close(pidFd);
  if (!status)
    return Fail(status.error());
  return exitResult(*status);
}

}  // namespace

Result<> defaultRunCmd(preparedCommand& command) {
  if (auto ran = run(command); !ran)
    return Fail(Wrapf("error running command: {}", ran.error()));
  return {};
}

}  // namespace vxu::q7100smi
