#include "internal/base/child_process.h"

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
#include <csignal>
#include <cstring>
#include <optional>

#include "internal/base/system_error.h"
#include "internal/base/unique_fd.h"

extern char** environ;

namespace vxu {
namespace {

// A failed call that names no file: "<call>: <system text>".
Error callError(std::string_view call, int errnum) {
  return Errorf("{}: {}", call, ErrnoError(errnum));
}

// Both ends of a pipe.
struct Pipe {
  UniqueFd read;
  UniqueFd write;

  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return false;
    read.Reset(fds[0]);
    write.Reset(fds[1]);
    return true;
  }
};

std::string durationText(std::chrono::milliseconds duration) {
  return duration.count() % 1000 == 0 ? fmt::format("{}s", duration.count() / 1000)
                                      : fmt::format("{}ms", duration.count());
}

// Watches a started program: reads both pipes until each reaches its end, so that neither output
// can fill up and block the program while the other is being read, and notices the program's exit
// through a process descriptor. Ends at the command's deadline, and shortly after the exit when a
// process the program left behind keeps an output open; a run ended early ends the program's whole
// process group, so that nothing it started outlives it. The program is reaped only at the end:
// until then its process id, which is also its group's, cannot pass to another process.
class Watcher {
 public:
  Watcher(ChildCommand& command, pid_t pid, int pidFd, Pipe& out, Pipe& err)
      : command_(command), pid_(pid), pidFd_(pidFd), out_(out), err_(err) {}

  // The wait status of the program, or why watching it ended early; the program is reaped in
  // every case.
  Result<int> watch() {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + command_.deadline;
    std::optional<clock::time_point> closeBy;
    bool exited = false;
    while (out_.read.Valid() || err_.read.Valid() || !exited) {
      const auto until = closeBy ? std::min(*closeBy, deadline) : deadline;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock::now());
      std::array<pollfd, 3> polled{pollfd{out_.read.Get(), POLLIN, 0},
                                   pollfd{err_.read.Get(), POLLIN, 0},
                                   pollfd{exited ? -1 : pidFd_, POLLIN, 0}};
      const int ready =
          left.count() > 0 ? ::poll(polled.data(), polled.size(), int(left.count())) : 0;
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready < 0)
        return stop(callError("poll", errno));
      if (ready == 0) {
        if (!exited)
          return stop(Errorf("timed out after {}", durationText(command_.deadline)));
        return stop(Errorf("output still open {} after exit", durationText(command_.closeGrace)));
      }
      if (polled[2].revents != 0) {
        exited = true;
        closeBy = clock::now() + command_.closeGrace;
      }
      if (auto read = readReady(polled); !read)
        return stop(read.error());
    }
    return reap();
  }

 private:
  Result<> readReady(const std::array<pollfd, 3>& polled) {
    const std::array<std::pair<Pipe*, std::string*>, 2> streams{
        {{&out_, &command_.Stdout}, {&err_, &command_.Stderr}}};
    std::array<char, 65536> buffer;  // not cleared: read overwrites what it returns
    for (size_t i = 0; i < streams.size(); ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0)
        continue;
      const ssize_t n = ::read(polled[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        if (streams[i].second->size() + size_t(n) > command_.maxOutputBytes)
          return Fail(Errorf("output larger than {} bytes", command_.maxOutputBytes));
        streams[i].second->append(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        streams[i].first->read.Reset();
      }
    }
    return {};
  }

  // Kills the program's process group, the program too if it still runs, and reaps the program;
  // the error stands.
  std::unexpected<Error> stop(Error err) {
    ::kill(-pid_, SIGKILL);
    reap();
    return Fail(std::move(err));
  }

  int reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  ChildCommand& command_;
  pid_t pid_;
  int pidFd_;
  Pipe& out_;
  Pipe& err_;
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

}  // namespace

Result<> RunChild(ChildCommand& command) {
  if (command.args.empty())
    return Fail(Error("exec: no command"));
  Pipe out;
  Pipe err;
  if (!out.open() || !err.open())
    return Fail(callError("pipe", errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write.Get(), STDERR_FILENO);
  std::vector<char*> argv;
  for (auto& arg : command.args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The program leads a process group of its own, which ends with it when the run is cut short.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, command.args[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Only the program holds the write ends now, so the pipes end when it (and what it left) ends.
  out.write.Reset();
  err.write.Reset();
  if (spawned != 0)
    return Fail(SystemError("fork/exec", command.args[0], spawned));

  // Opened before the program is reaped, so the descriptor cannot name another process.
  const UniqueFd pidFd(int(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidFd.Valid()) {
    const int error = errno;
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return Fail(callError("pidfd_open", error));
  }
  auto status = Watcher(command, pid, pidFd.Get(), out, err).watch();
  if (!status)
    return Fail(status.error());
  return exitResult(*status);
}

}  // namespace vxu
