#include "internal/vxu-tracker/lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "internal/base/unique_fd.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::vxutracker {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

class Lock : public ::testing::Test {
 protected:
  testsupport::TempTree tree;
  const fs::path dir = tree.Root();
  const std::string path = (dir / "vxu-tracker.lock").string();
};

TEST_F(Lock, FreeLockIsTakenAtOnceAndItsFileCreatedForTheOwnerOnly) {
  const mode_t old = ::umask(0);
  const auto start = clock::now();
  auto lock = AcquireLock(path);
  const auto elapsed = clock::now() - start;
  ::umask(old);
  ASSERT_TRUE(lock) << lock.error().Text();
  EXPECT_LT(elapsed, 20ms);
  EXPECT_TRUE((*lock)->Locked());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600);
}

// The waiter is woken by the release itself; the margin is for a loaded machine only.
TEST_F(Lock, WaiterProceedsAtTheRelease) {
  // A waiter that polled every 100 ms from its start would look at 300 ms and take the lock 90 ms
  // after each release below, every time; one that blocks in the kernel takes it at once. The
  // best of five tries leaves room for a machine busy with other tests.
  auto best = clock::duration::max();
  for (int attempt = 0; attempt < 5 && best >= 60ms; ++attempt) {
    LockHandle holder(path);
    ASSERT_EQ(holder.TryLock(), true);
    clock::time_point released;
    std::thread releaser([&] {
      std::this_thread::sleep_for(210ms);
      released = clock::now();
      holder.Release();
    });
    const auto start = clock::now();
    auto lock = AcquireLock(path);
    const auto taken = clock::now();
    releaser.join();
    ASSERT_TRUE(lock) << lock.error().Text();
    EXPECT_GE(taken - start, 210ms);
    best = std::min(best, taken - released);
  }
  EXPECT_LT(best, 60ms);
}

TEST_F(Lock, HeldLockTimesOut) {
  LockHandle holder(path);
  ASSERT_EQ(holder.TryLock(), true);
  const auto start = clock::now();
  const auto lock = AcquireLock(path, LockTiming{.timeout = 300ms});
  const auto elapsed = clock::now() - start;
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().Text(), "Acquiring lock timeout exceeded");
  EXPECT_GE(elapsed, 300ms);
  EXPECT_LT(elapsed, 400ms);
  EXPECT_EQ(LockTiming{}.timeout, 10s);
}

TEST_F(Lock, UnopenableFileFailsAtTheFirstAttempt) {
  const std::string missing = (dir / "missing" / "vxu-tracker.lock").string();
  const auto lock = AcquireLock(missing);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().Text(),
            "Failed to acquire lock, Error: open " + missing + ": No such file or directory");
}

TEST_F(Lock, ReleaseGivesTheLockBackOnceAndThenDoesNothing) {
  auto first = AcquireLock(path);
  ASSERT_TRUE(first);
  LockHandle other(path);
  EXPECT_EQ(other.TryLock(), false);
  (*first)->Release();
  (*first)->Release();
  EXPECT_FALSE((*first)->Locked());
  EXPECT_EQ(other.TryLock(), true);
}

struct SignalCase {
  int signal;
  bool releasedBeforeSignal;
  const char* message;
};

class LockSignal : public Lock, public ::testing::WithParamInterface<SignalCase> {};

// The child takes the lock, installs the handler, says so, and waits for the signal. A grandchild
// keeps a copy of the lock's descriptor, so the lock is free afterwards only if the handler
// unlocked it, not merely because the child's descriptors were closed at its exit.
TEST_P(LockSignal, PrintsReleasesAndExitsWithStatusOne) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(writeEnd.Get(), STDOUT_FILENO);
    auto lock = AcquireLock(path);
    if (!lock)
      ::_exit(3);
    SetupSignalHandler(lock->get());
    if (GetParam().releasedBeforeSignal)
      (*lock)->Release();
    const pid_t keeper = ::fork();
    if (keeper == 0) {
      ::close(STDOUT_FILENO);
      writeEnd.Reset();
      ::alarm(30);
      for (;;)
        ::pause();
    }
    const std::string ready = "ready " + std::to_string(keeper) + "\n";
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, ready.data(), ready.size());
    for (;;)
      ::pause();
  }
  writeEnd.Reset();
  std::string output;
  char buffer[256];
  while (output.find('\n') == std::string::npos) {
    const ssize_t got = ::read(readEnd.Get(), buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    output.append(buffer, static_cast<size_t>(got));
  }
  ::kill(child, GetParam().signal);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (ssize_t got; (got = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0;)
    output.append(buffer, got);
  readEnd.Reset();
  const std::string readyLine = output.substr(0, output.find('\n') + 1);
  LockHandle after(path);
  EXPECT_EQ(after.TryLock(), true);
  ::kill(std::stoi(readyLine.substr(6)), SIGKILL);

  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(output.substr(readyLine.size()), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LockSignal,
    ::testing::Values(SignalCase{SIGTERM, false, "Received signal: terminated. Cleaning up...\n"},
                      SignalCase{SIGINT, false, "Received signal: interrupt. Cleaning up...\n"},
                      // the handler stays in force after the operation has given the lock back
                      SignalCase{SIGTERM, true, "Received signal: terminated. Cleaning up...\n"}));

TEST_F(Lock, LinkInTheLocksPlaceIsAnErrorAndItsTargetIsLeftAlone) {
  const std::string missing = tree.Path("created-through-link");
  const std::string existing = tree.WriteFile("existing", "keep");
  for (const std::string& target : {missing, existing}) {
    fs::remove(path);
    tree.Symlink("vxu-tracker.lock", target);
    const auto lock = AcquireLock(path);
    ASSERT_FALSE(lock) << target;
    EXPECT_EQ(lock.error().Text(), "Failed to acquire lock, Error: open " + path +
                                       ": Too many levels of symbolic links");
  }
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(testsupport::ReadText(existing), "keep");
}

}  // namespace
}  // namespace vxu::vxutracker
