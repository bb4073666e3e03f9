#include "internal/qovxu/filesystem.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "internal/base/strings.h"
#include "internal/info/lines.h"
#include "internal/lookup/glob.h"
#include "internal/lookup/path.h"

extern char** environ;

namespace vxu::qovxu {
namespace {

Error systemError(std::string_view operation, const std::string& path, int err) {
  return Errorf("{} {}: {}", operation, path, std::strerror(err));
}

Result<std::string> readAll(int fd, const std::string& path) {
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return Fail(systemError("read", path, errno));
    if (got == 0)
      return content;
    content.append(buffer, static_cast<size_t>(got));
  }
}

Error exitError(int status) {
  if (WIFSIGNALED(status))
    return Errorf("signal: {}", strsignal(WTERMSIG(status)));
  return Errorf("exit status {}", WEXITSTATUS(status));
}

// Runs `stat -c format path` (found through PATH) and returns what it printed.
Result<std::string> runStat(const std::string& path, const std::string& format) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    return Fail(Errorf("pipe: {}", std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  // Its complaints are summed up by the exit status; they are not the caller's output.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"stat", "-c", format.c_str(), path.c_str(), nullptr};
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, "stat", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return Fail(Errorf("exec: \"stat\": {}", std::strerror(spawned)));
  }
  auto output = readAll(pipeFds[0], "stat output");
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!output)
    return output;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Fail(exitError(status));
  return std::string(TrimSpace(*output));
}

}  // namespace

Result<std::string> DefaultFS::GetDeviceStat(const std::string& path,
                                             const std::string& format) const {
  auto output = runStat(path, format);
  if (!output)
    std::fputs(fmt::format("stat failed for {}: Error {}\n", path, output.error()).c_str(), stdout);
  return output;
}

Result<std::vector<std::string>> DefaultFS::Glob(const std::string& pattern) const {
  return lookup::Glob(pattern);
}

Result<std::string> DefaultFS::ReadFile(const std::string& path) const {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Fail(systemError("open", path, errno));
  auto content = readAll(fd, path);
  ::close(fd);
  return content;
}

Result<FileInfo> DefaultFS::Stat(const std::string& path) const {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return Fail(systemError("stat", path, errno));
  return FileInfo{lookup::BasePath(path), status.st_mode, status.st_size};
}

const std::shared_ptr<const FileSystem> DefaultFileSystem = std::make_shared<DefaultFS>();

}  // namespace vxu::qovxu
