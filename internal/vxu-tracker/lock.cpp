#include "internal/vxu-tracker/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <thread>

namespace vxu::vxutracker {
namespace {

// The descriptor the signal handler gives back. Whoever exchanges it for -1 (the handler or
// lockHandle::release) is the one that closes it, so it is never closed twice.
std::atomic<int> guardedLockFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

constexpr std::string_view interruptMessage = "Received signal: interrupt. Cleaning up...\n";
constexpr std::string_view terminatedMessage = "Received signal: terminated. Cleaning up...\n";

// Only async-signal-safe calls: the process may be anywhere, even inside the state file's write;
// ending it before the rename leaves the old state file, after it the new one.
void onTerminatingSignal(int signal) {
  const std::string_view message = signal == SIGINT ? interruptMessage : terminatedMessage;
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, message.data(), message.size());
  const int fd = guardedLockFd.exchange(-1);
  if (fd >= 0) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
  ::_exit(1);
}

void installTerminatingHandler() {
  struct sigaction action {};
  action.sa_handler = onTerminatingSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  // A closed reader of standard output must not turn the exit status 1 into death by SIGPIPE.
  sigaddset(&action.sa_mask, SIGPIPE);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

Error systemError(std::string_view operation, const std::string& path, int err) {
  return Errorf("{} {}: {}", operation, path, std::strerror(err));
}

// Processes that start together (containers created at one moment) would otherwise all retry in
// the same instant, and only one of them would get the lock per interval. A random phase for the
// retries of each process spreads them over the interval; they still come once per interval.
std::chrono::steady_clock::time_point nextAttempt(std::chrono::steady_clock::time_point attempt,
                                                  std::chrono::steady_clock::time_point start,
                                                  const lockTiming& timing) {
  if (attempt != start)
    return attempt + timing.retryInterval;
  thread_local std::minstd_rand random{std::random_device{}()};
  std::uniform_int_distribution<std::chrono::microseconds::rep> phase(
      1, std::chrono::duration_cast<std::chrono::microseconds>(timing.retryInterval).count());
  return start + std::chrono::microseconds(phase(random));
}

}  // namespace

Result<bool> lockHandle::tryLock() {
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
      return Fail(systemError("open", path_, errno));
  }
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return false;
    if (errno != EINTR)
      return Fail(systemError("flock", path_, errno));
  }
  locked_ = true;
  return true;
}

void lockHandle::release() {
  if (fd_ < 0)
    return;
  if (guarded_) {
    guarded_ = false;
    int expected = fd_;
    // Failing with -1 means the handler has taken the descriptor and is ending the process.
    if (!guardedLockFd.compare_exchange_strong(expected, -1) && expected == -1)
      return;
  }
  close();
}

void lockHandle::close() {
  if (locked_)
    ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  locked_ = false;
}

Result<std::unique_ptr<lockHandle>> acquireLock(const std::string& path, lockTiming timing) {
  auto handle = std::make_unique<lockHandle>(path);
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + timing.timeout;
  for (auto attempt = start; attempt < deadline; attempt = nextAttempt(attempt, start, timing)) {
    std::this_thread::sleep_until(attempt);
    const auto taken = handle->tryLock();
    if (!taken)
      return Fail(Errorf("Failed to acquire lock, Error: {}", taken.error()));
    if (*taken)
      return handle;
  }
  std::this_thread::sleep_until(deadline);
  return Fail(Error("Acquiring lock timeout exceeded"));
}

void setupSignalHandler(lockHandle* handle) {
  const bool guarded = handle != nullptr && handle->locked();
  if (guarded)
    handle->guarded_ = true;
  guardedLockFd.store(guarded ? handle->fd_ : -1);
  installTerminatingHandler();
}

}  // namespace vxu::vxutracker
