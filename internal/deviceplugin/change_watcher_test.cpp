/*
 * Checks the watcher against a real temporary directory and real time. A helper thread makes a
 * change while the test thread is inside Wait, and the time taken tells a wake-up by event from
 * one by timeout: the interval is 10 s, the accepted limit 2 s.
 */
#include "internal/deviceplugin/change_watcher.h"

#include <gtest/gtest.h>

#include <thread>

#include "internal/testsupport/temp_tree.h"

namespace vxu::deviceplugin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits once while `change` runs 50 ms after the wait began; how long the wait took.
template <typename Change>
std::pair<ChangeWatcher::Wake, Clock::duration> waitThrough(ChangeWatcher& watcher, Change change) {
  // The delay lets Wait get to sleep first, so that the change has to wake it. The thread borrows
  // the caller's objects by reference, and the join below ends it before they can go away.
  std::thread changer([&] {
    std::this_thread::sleep_for(50ms);
    change();
  });
  const auto start = Clock::now();
  const auto wake = watcher.Wait();
  const auto took = Clock::now() - start;
  changer.join();
  return {wake, took};
}

TEST(ChangeWatcher, WakesOnEntriesOfWatchedDirectoriesLongBeforeTheInterval) {
  testsupport::TempTree tree;
  tree.MakeDir("dri");
  ChangeWatcher watcher({tree.Path("dri"), tree.Path("later")}, 10s);
  auto [wake, took] = waitThrough(watcher, [&] { tree.WriteFile("dri/renderD128"); });
  EXPECT_EQ(wake, ChangeWatcher::Wake::Changed);
  EXPECT_LT(took, 2s);

  // A directory that did not exist at first is watched once it does.
  tree.MakeDir("later");
  // The directory is made before this Wait, whose first step adds the missing watch; the file
  // written 50 ms later is then reported.
  std::tie(wake, took) = waitThrough(watcher, [&] { tree.WriteFile("later/x"); });
  EXPECT_EQ(wake, ChangeWatcher::Wake::Changed);
  EXPECT_LT(took, 2s);
}

TEST(ChangeWatcher, IntervalWithoutChangeAndStopForGood) {
  testsupport::TempTree tree;
  EXPECT_EQ(ChangeWatcher({tree.Root()}, 20ms).Wait(), ChangeWatcher::Wake::Interval);

  ChangeWatcher watcher({tree.Root()}, 10s);
  auto [wake, took] = waitThrough(watcher, [&] { watcher.Stop(); });
  EXPECT_EQ(wake, ChangeWatcher::Wake::Stopped);
  EXPECT_LT(took, 2s);
  // No second Stop is called: the first one must still hold.
  EXPECT_EQ(watcher.Wait(), ChangeWatcher::Wake::Stopped);
}

}  // namespace
}  // namespace vxu::deviceplugin
