#include "internal/vxu-tracker/lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "internal/base/system_error.h"

namespace vxu::vxutracker {
namespace {

// The descriptor the signal handler gives back. Whoever exchanges it for -1 (the handler or
// LockHandle::release) is the one that closes it, so it is never closed twice.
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
    // A raw close: nothing but async-signal-safe calls here, and this descriptor's owner
    // (LockHandle) has given it up to the handler by the exchange above.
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

// The signal that ends a blocking flock at the deadline. Its handler does nothing: the point is
// that flock returns EINTR (the handler is installed without SA_RESTART).
int deadlineSignal() {
  return SIGRTMIN;
}

void onDeadline(int) {}

// A timer of the calling thread that interrupts its blocking system calls at the deadline, and
// every millisecond after it: a signal that comes just before the thread enters flock is then
// followed by another one that ends the wait. Gives the signal's disposition and the thread's
// mask back when it goes.
class DeadlineTimer {
 public:
  DeadlineTimer() = default;
  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;
  ~DeadlineTimer() {
    if (created_)
      ::timer_delete(timer_);
    if (!installed_)
      return;
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    // A thread that had the signal blocked has it blocked again; a tick still pending then is
    // taken here, so that it cannot reach the previous disposition later.
    if (sigismember(&previousMask_, deadlineSignal()) == 1) {
      sigset_t tick;
      sigemptyset(&tick);
      sigaddset(&tick, deadlineSignal());
      const struct timespec now {};
      while (::sigtimedwait(&tick, nullptr, &now) > 0) {
      }
    }
    ::sigaction(deadlineSignal(), &previousAction_, nullptr);
  }

  Result<> start(std::chrono::steady_clock::duration remaining) {
    struct sigaction action {};
    action.sa_handler = onDeadline;
    sigemptyset(&action.sa_mask);
    if (::sigaction(deadlineSignal(), &action, &previousAction_) != 0)
      return Fail(Errorf("sigaction: {}", ErrnoError(errno)));
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, deadlineSignal());
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, &previousMask_);
    installed_ = true;

    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = deadlineSignal();
    event._sigev_un._tid = static_cast<pid_t>(::gettid());
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0)
      return Fail(Errorf("timer_create: {}", ErrnoError(errno)));
    created_ = true;
    struct itimerspec when {};
    when.it_value = timespecOf(std::max(remaining, std::chrono::steady_clock::duration(1)));
    when.it_interval = timespecOf(std::chrono::milliseconds(1));
    if (::timer_settime(timer_, 0, &when, nullptr) != 0)
      return Fail(Errorf("timer_settime: {}", ErrnoError(errno)));
    return {};
  }

 private:
  static struct timespec timespecOf(std::chrono::steady_clock::duration duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    return {.tv_sec = static_cast<time_t>(seconds.count()),
            .tv_nsec = static_cast<long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(duration - seconds).count())};
  }

  timer_t timer_{};
  bool created_ = false;
  bool installed_ = false;
  struct sigaction previousAction_ {};
  sigset_t previousMask_{};
};

}  // namespace

Result<bool> LockHandle::TryLock() {
  if (!fd_.Valid()) {
    // Never through a link planted in the lock's place (it would create or lock its target), and
    // never waiting on a FIFO there.
    fd_.Reset(
        ::open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd_.Valid())
      return Fail(SystemError("open", path_, errno));
  }
  while (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return false;
    if (errno != EINTR)
      return Fail(SystemError("flock", path_, errno));
  }
  locked_ = true;
  return true;
}

Result<bool> LockHandle::lockBefore(std::chrono::steady_clock::time_point deadline) {
  DeadlineTimer timer;
  if (auto started = timer.start(deadline - std::chrono::steady_clock::now()); !started)
    return Fail(started.error());
  while (::flock(fd_.Get(), LOCK_EX) != 0) {
    if (errno != EINTR)
      return Fail(SystemError("flock", path_, errno));
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
  }
  locked_ = true;
  return true;
}

void LockHandle::Release() {
  if (!fd_.Valid())
    return;
  if (guarded_) {
    guarded_ = false;
    int expected = fd_.Get();
    // Failing with -1 means the handler has taken the descriptor and is ending the process: it
    // closes it, so this owner gives it up without closing it.
    if (!guardedLockFd.compare_exchange_strong(expected, -1) && expected == -1) {
      fd_.Release();
      return;
    }
  }
  close();
}

void LockHandle::close() {
  if (locked_)
    ::flock(fd_.Get(), LOCK_UN);
  fd_.Reset();
  locked_ = false;
}

Result<std::unique_ptr<LockHandle>> AcquireLock(const std::string& path, LockTiming timing) {
  auto handle = std::make_unique<LockHandle>(path);
  const auto deadline = std::chrono::steady_clock::now() + timing.timeout;
  // The free lock, the common case, costs one call and no timer.
  auto taken = handle->TryLock();
  if (taken && !*taken)
    taken = handle->lockBefore(deadline);
  if (!taken)
    return Fail(Errorf("Failed to acquire lock, Error: {}", taken.error()));
  if (!*taken)
    return Fail(Error("Acquiring lock timeout exceeded"));
  return handle;
}

void SetupSignalHandler(LockHandle* handle) {
  const bool guarded = handle != nullptr && handle->Locked();
  if (guarded)
    handle->guarded_ = true;
  guardedLockFd.store(guarded ? handle->fd_.Get() : -1);
  installTerminatingHandler();
}

}  // namespace vxu::vxutracker
