// Tracker operations in separate processes (the test driver) that contend for one lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "internal/testsupport/temp_tree.h"
#include "internal/vxu-tracker/testing_host.h"
#include "internal/vxu-tracker/tracker.h"

// POSIX leaves this declaration to the program; start() passes it on so that drivers inherit the
// test's environment.
extern char** environ;

namespace vxu::vxutracker {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

// What the file holds so far; a file a driver has not created yet reads as empty.
std::string readText(const fs::path& path) {
  // A failed open is not checked: nothing is extracted and the result is the empty string, which
  // lets waitForLine poll a file before it exists.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One spawned driver. `status` is the raw waitpid status, to be taken apart with WIFEXITED and the
// like; it and `ended` mean something only after finish() has reaped the process.
struct DriverRun {
  pid_t pid;
  fs::path out;
  fs::path err;
  int status = -1;
  clock::time_point ended;
};

class Processes : public ::testing::Test {
 protected:
  // An enabled tracker in `dir` over `devices` fake devices, prepared in this process.
  Tracker enabledTracker(int devices) {
    Tracker tracker(TrackerFiles::In(dir.string()), testing::DevicesOf(testing::HostWith(devices)));
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(tracker.Enable());
    ::testing::internal::GetCapturedStdout();
    return tracker;
  }

  // With `readOnlyStdout` every message the driver prints fails to be written.
  DriverRun start(int devices, std::vector<std::string> arguments, bool readOnlyStdout = false) {
    // The counter gives each run its own pair of files (out.0 and err.0, then out.1 and err.1), so
    // output of concurrent drivers never mixes.
    const std::string name = std::to_string(runs++);
    DriverRun run{.pid = -1, .out = dir / ("out." + name), .err = dir / ("err." + name)};
    std::vector<std::string> argv = {VXU_TRACKER_DRIVER, "--dir", dir.string(), "--devices",
                                     std::to_string(devices)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of `argv`, which must therefore not change or go away
    // before posix_spawn returns.
    std::vector<char*> cargv;
    for (auto& arg : argv)
      cargv.push_back(arg.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Creates the file empty beforehand, because neither way of opening it below has O_CREAT. With
    // O_RDONLY the driver gets a valid descriptor on which each write fails.
    std::ofstream{run.out};
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, run.out.c_str(),
                                     readOnlyStdout ? O_RDONLY : O_WRONLY | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, run.err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::posix_spawn(&run.pid, cargv[0], &actions, nullptr, cargv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }

  // Waits for all runs at once, so that each one's end time is taken when it ends.
  static void finish(std::vector<DriverRun*> pending) {
    const auto deadline = clock::now() + 60s;
    while (!pending.empty() && clock::now() < deadline) {
      // The predicate reaps as it tests: a run leaves the list in the same step that collects its
      // status, so no process is waited for twice. End times are as fine as the polling, about 1
      // ms.
      std::erase_if(pending, [](DriverRun* run) {
        if (::waitpid(run->pid, &run->status, WNOHANG) != run->pid)
          return false;
        run->ended = clock::now();
        return true;
      });
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(pending.empty()) << "driver did not end";
  }

  static void waitForLine(const DriverRun& run, const std::string& line) {
    const auto deadline = clock::now() + 20s;
    // The line break is part of the search, so a line only partly written does not count yet.
    while (readText(run.err).find(line + "\n") == std::string::npos) {
      ASSERT_LT(clock::now(), deadline) << "no " << line << " from the driver";
      std::this_thread::sleep_for(1ms);
    }
  }

  testsupport::TempTree tree;
  const fs::path dir = tree.Root();
  const std::string stateFile = (dir / "vxu-tracker.json").string();
  int runs = 0;
};

// Parses the blank-separated form the driver prints between brackets: "0 7" gives {0, 7}, an empty
// list gives no indices.
std::vector<int> indicesIn(const std::string& list) {
  std::vector<int> indices;
  std::istringstream in(list);
  for (int index; in >> index;)
    indices.push_back(index);
  return indices;
}

TEST_F(Processes, SixtyFourAtOnceLoseNoUpdate) {
  auto tracker = enabledTracker(16);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(tracker.MakeVXUsExclusive("0-3"));
  ::testing::internal::GetCapturedStdout();

  // Drivers are started with the name of a file that does not exist yet; creating it once all are
  // spawned lets them contend together instead of in the order of their start.
  const std::string go = (dir / "go").string();
  std::vector<DriverRun> runs;
  for (int i = 0; i < 64; ++i) {
    const std::string id = "c" + std::to_string(i);
    // The two indices always differ: i = 0 asks for 0 and 7, i = 1 for 1 and 12, and they could
    // meet only if 4i + 7 were a multiple of 16, which an odd number never is.
    std::vector<std::string> operations = {"--wait-for", go, "reserve",
                                           fmt::format("{},{}", i % 16, (i * 5 + 7) % 16), id};
    if (i % 4 == 0)
      operations.insert(operations.end(), {"release", id});
    runs.push_back(start(16, operations));
  }
  std::ofstream{go};
  // Pointers are taken only now, since push_back above may have moved the elements.
  std::vector<DriverRun*> pending;
  for (auto& run : runs)
    pending.push_back(&run);
  finish(pending);

  // What every process says it was granted and released, summed over all of them.
  std::map<int, std::multiset<std::string>> expected;
  for (int i = 0; i < 64; ++i) {
    const std::string id = "c" + std::to_string(i);
    const std::string out = readText(runs[i].out);
    re2::StringPiece input(out);
    std::string list;
    while (RE2::FindAndConsume(&input, R"(VXUs \[([0-9 ]*)\] allocated\n)", &list)) {
      for (const int index : indicesIn(list))
        expected[index].insert(id);
    }
    // Scans the output again from its start for releases. The grants are already in `expected`, so
    // the erase below finds the id; erasing by iterator removes one entry, not all equal ones.
    input = out;
    while (
        RE2::FindAndConsume(&input, R"(Released VXUs \[([0-9 ]*)\] used by container )", &list)) {
      for (const int index : indicesIn(list))
        expected[index].erase(expected[index].find(id));
    }
  }

  const auto state = StateFile(stateFile).Read();
  ASSERT_TRUE(state) << state.error().Text();
  size_t holders = 0;
  for (int index = 0; index < 16; ++index) {
    const auto& ids = state->VXUsStatus.at(index).ContainerIds;
    // Compared as multisets: the order of arrival is free, but an id lost or entered twice shows.
    EXPECT_EQ(std::multiset<std::string>(ids.begin(), ids.end()), expected[index]) << index;
    if (index < 4) {
      EXPECT_LE(ids.size(), 1u) << "exclusive device " << index;
    }
    holders += ids.size();
  }
  // Keeps the comparison from passing on empty sets. The 48 containers that are not released ask
  // for 96 places, less what the exclusive devices refuse.
  EXPECT_GT(holders, 64u);
}

TEST_F(Processes, TerminatedHolderPrintsReleasesAndLeavesOldOrNewState) {
  auto tracker = enabledTracker(4);
  const std::string old = readText(stateFile);
  // The expected new text is the old state with one field changed and encoded again, so the file
  // can be compared byte for byte.
  auto changed = *StateFile(stateFile).Read();
  changed.VXUsStatus[0].Accessibility = ExclusiveAccess;
  const std::string next = EncodeVXUTrackerData(changed);

  // The driver holds the lock 300 ms before its write and 300 ms after it.
  for (const auto& [delay, wantNew] : {std::pair{0ms, false}, std::pair{150ms, false},
                                       std::pair{420ms, true}, std::pair{520ms, true}}) {
    // An earlier round may have left the new state behind.
    testsupport::WriteText(stateFile, old);
    DriverRun run = start(4, {"--hold", "300", "exclusive", "0"});
    waitForLine(run, "holding");
    std::this_thread::sleep_for(delay);
    ::kill(run.pid, SIGTERM);
    finish({&run});

    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    // An exact match, so it also shows that the interrupted operation printed no message of its
    // own, even where its write was already done.
    EXPECT_EQ(readText(run.out), "Received signal: terminated. Cleaning up...\n");
    // Lives for one round only; its destructor gives the lock back before the next driver needs
    // it.
    LockHandle free(tracker.Files().lock);
    EXPECT_EQ(free.TryLock(), true) << delay.count();
    EXPECT_EQ(readText(stateFile), wantNew ? next : old) << delay.count();
    EXPECT_FALSE(fs::exists(stateFile + ".tmp")) << delay.count();
  }
}

TEST_F(Processes, WaiterProceedsPromptlyAfterTheHolderReleases) {
  enabledTracker(4);
  DriverRun holder = start(4, {"--hold", "300", "exclusive", "0"});
  waitForLine(holder, "holding");
  // Device 1 is not the holder's device, yet the waiter has to wait, because the lock covers the
  // whole tracker.
  DriverRun waiter = start(4, {"reserve", "1", "b"});
  finish({&holder, &waiter});

  EXPECT_EQ(holder.status, 0);
  EXPECT_EQ(waiter.status, 0);
  EXPECT_GT(waiter.ended, holder.ended);
  // The bound covers the waiter's whole remaining run, its own operation and exit included, not
  // just the wake-up.
  EXPECT_LT(waiter.ended - holder.ended, 100ms + 100ms);
  const auto state = StateFile(stateFile).Read();
  ASSERT_TRUE(state);
  // Both changes must be there: a waiter that had read the state before getting the lock would
  // write back device 0 without the holder's change.
  EXPECT_EQ(state->VXUsStatus.at(0).Accessibility, ExclusiveAccess);
  EXPECT_EQ(state->VXUsStatus.at(1).ContainerIds, std::vector<std::string>{"b"});
}

TEST_F(Processes, UnwritableStandardOutputFailsNoOperation) {
  enabledTracker(2);
  // Three operations in one driver, each with messages that cannot be written; the final state,
  // device 0 free and device 1 held by b alone, shows that every one took effect.
  DriverRun run = start(2, {"reserve", "0,1", "a", "release", "a", "reserve", "1", "b"}, true);
  finish({&run});
  EXPECT_EQ(run.status, 0) << readText(run.err);
  const auto state = StateFile(stateFile).Read();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->VXUsStatus.at(0).ContainerIds, std::vector<std::string>{});
  EXPECT_EQ(state->VXUsStatus.at(1).ContainerIds, std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace vxu::vxutracker
