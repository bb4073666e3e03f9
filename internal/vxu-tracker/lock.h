// The host-wide lock under which every tracker operation runs: an exclusive advisory lock (flock)
// on a file that is never read or written, and the handler that gives the lock back when the
// process is interrupted or terminated while it holds it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/base/unique_fd.h"

namespace vxu::vxutracker {

inline constexpr std::string_view VXUTrackerLockFile = "/var/log/vxu-tracker.lock";

struct LockTiming {
  std::chrono::milliseconds timeout{10'000};
};

// The lock of one tracker operation, held from a successful attempt until release.
class LockHandle {
 public:
  explicit LockHandle(std::string path) : path_(std::move(path)) {}
  LockHandle(const LockHandle&) = delete;
  LockHandle& operator=(const LockHandle&) = delete;
  ~LockHandle() { Release(); }

  // One attempt that does not wait; the lock file is opened (and created) at the first. True when
  // the lock was taken, false when another process holds it.
  Result<bool> TryLock();
  // Unlocks and closes the lock file; does nothing when the lock is not held.
  void Release();
  bool Locked() const { return fd_.Valid() && locked_; }

 private:
  friend Result<std::unique_ptr<LockHandle>> AcquireLock(const std::string& path,
                                                         LockTiming timing);
  friend void SetupSignalHandler(LockHandle* handle);
  // Waits in the kernel until the lock is taken (true) or the deadline has passed (false); the
  // lock file must have been opened by TryLock.
  Result<bool> lockBefore(std::chrono::steady_clock::time_point deadline);
  void close();

  std::string path_;
  UniqueFd fd_;
  bool locked_ = false;
  bool guarded_ = false;  // the signal handler may release it
};

// Takes the lock at once when it is free; otherwise waits for its release, blocked in the kernel
// so that a waiter proceeds as soon as the holder lets go, until the timeout has passed
// ("Acquiring lock timeout exceeded"). A failing attempt (the file cannot be opened or locked)
// ends the wait with "Failed to acquire lock, Error: ...".
Result<std::unique_ptr<LockHandle>> AcquireLock(const std::string& path, LockTiming timing = {});

// From now on SIGINT and SIGTERM print "Received signal: <name>. Cleaning up...", release the
// given lock (if any and still held) and end the process with status 1. The handler stays
// installed after the operation; a later call replaces the lock it releases.
void SetupSignalHandler(LockHandle* handle);

}  // namespace vxu::vxutracker
