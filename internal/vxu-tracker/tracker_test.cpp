/*
 * Checks the tracker through what its operations print, what they return and what they leave in
 * the state file. The fixture builds a tracker over a fake host with four devices and files in a
 * temporary directory. Most tests enable it, write holders and accessibility straight into the
 * state file, run operations with standard output captured, then read the file back. Changing the
 * fake host between calls simulates vanished devices and failed readings. The later tests run one
 * table of nine operations against trackers with an unusable lock, a throwing sink or an
 * uncheckable state path, so that the operations can be compared.
 */
#include "internal/vxu-tracker/tracker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "internal/testsupport/temp_tree.h"
#include "internal/vxu-tracker/testing_host.h"

namespace vxu::vxutracker {
namespace {

namespace fs = std::filesystem;
using testing::DevicesOf;
using testing::HostWith;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using Ids = std::vector<std::string>;

class TrackerTest : public ::testing::Test {
 protected:
  // Runs an operation and returns what it printed.
  template <typename Operation>
  std::string printed(Operation operation) {
    // GoogleTest allows one capture of standard output at a time, so calls must not be nested. An
    // ASSERT that fails inside the operation's lambda leaves just that lambda; the capture is
    // still ended here and the rest of the test still runs.
    CaptureStdout();
    operation();
    return GetCapturedStdout();
  }

  // Reads the file afresh at each call, so it shows what was really stored. An unreadable file
  // fails the test but yields an empty state, on which a later at() throws instead of reading a
  // missing entry.
  TrackerState state() {
    auto data = StateFile(stateFile).Read();
    EXPECT_TRUE(data) << data.error().Text();
    return data ? *data : TrackerState{};
  }
  void setState(const TrackerState& data) { ASSERT_TRUE(StateFile(stateFile).Write(data)); }
  std::string stateText() { return testsupport::ReadText(stateFile); }

  // An enabled tracker whose devices have the given holders and accessibility.
  void enabledWith(const std::map<int, std::pair<AccessMode, Ids>>& devices) {
    // Enabling comes first because it creates the entries for the host's devices; the settings are
    // then laid over them. If the tracker is already enabled this changes nothing, and devices not
    // named keep what they had. Holders written this way have no recorded runtime, unlike those
    // that reserve with one.
    printed([&] { ASSERT_TRUE(tracker.Enable()); });
    auto data = state();
    for (const auto& [index, setting] : devices) {
      data.VXUsStatus[index].Accessibility = setting.first;
      data.VXUsStatus[index].ContainerIds = setting.second;
    }
    setState(data);
  }
  Ids holders(int index) { return state().VXUsStatus.at(index).ContainerIds; }

  // Members are initialised in the order of declaration: dir needs tree, and tracker needs dir and
  // host. Moving tracker above any of them would build it from uninitialised members.
  testsupport::TempTree tree;
  const fs::path dir = tree.Root();
  std::shared_ptr<testing::FakeHost> host = HostWith(4);
  Tracker tracker{TrackerFiles::In(dir.string()), DevicesOf(host)};
  const std::string stateFile = (dir / "vxu-tracker.json").string();
  const std::string lockFile = (dir / "vxu-tracker.lock").string();
};

// Init does not need to decode what is there: the text "garbage" is replaced, not reported. The
// host is cut to one device to keep the expected file short.
TEST_F(TrackerTest, InitWritesAFreshDisabledStateOverAnything) {
  host->vxus.resize(1);
  host->vxus[0].PartitionType = "spx_nps1";
  testsupport::WriteText(stateFile, "garbage");
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.Init()); }), "");
  // The whole file is compared, so the spelling and order of the keys and the final line break are
  // part of what is fixed here.
  EXPECT_EQ(stateText(),
            R"({"enabled":false,"vxusStatus":{"0":{"uuid":"0x1000","partitionType":"spx_nps1",)"
            R"("accessibility":0,"containerIds":[]}},"vxusInfo":{"0":{"DrmDevices":)"
            R"(["/dev/dri/card0","/dev/dri/renderD128"],"PartitionType":"spx_nps1"}}})"
            "\n");

  // The returned error nests the cause: the outer text is Init's, the inner one comes from reading
  // the devices.
  host->enumerationFails = true;
  const auto failed = tracker.Init();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(),
            "Failed to initialize GPU Tracker, Error: Failed to get QO VXUs info, Error: no such "
            "file or directory");
}

TEST_F(TrackerTest, UnknownUniqueIdsLeaveTheUUIDEmpty) {
  // The devices can still be listed, and just their unique ids are unknown; that is not enough to
  // make Init fail.
  host->uniqueIdsFail = true;
  ASSERT_TRUE(tracker.Init());
  EXPECT_EQ(state().VXUsStatus.at(0).UUID, "");
}

TEST_F(TrackerTest, EnableStartsFreshAndOnlyOnce) {
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.Enable()); }), "VXU Tracker has been enabled\n");
  EXPECT_TRUE(state().Enabled);
  // The second call succeeds too, but with a message of its own and without a rebuild.
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.Enable()); }), "VXU Tracker is already enabled\n");

  // Disabled with exclusive settings and holders: enabling discards them.
  enabledWith({{0, {ExclusiveAccess, {"a"}}}});
  // Disabling keeps the holder and the exclusive setting, so if they are gone after the next
  // Enable, it was Enable that dropped them.
  printed([&] { ASSERT_TRUE(tracker.Disable()); });
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.Enable()); }), "VXU Tracker has been enabled\n");
  // The whole entry is compared, so a leftover holder or accessibility would show up as well as a
  // wrong UUID.
  EXPECT_EQ(state().VXUsStatus.at(0), (DeviceStatus{.UUID = "0x1000"}));
}

TEST_F(TrackerTest, DisableKeepsHoldersAndAccessibility) {
  // No state file exists yet at this point: Disable creates one, disabled, and reports as usual.
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.Disable()); }), "VXU Tracker has been disabled\n");
  EXPECT_FALSE(state().Enabled);
  enabledWith({{1, {ExclusiveAccess, {"a"}}}});
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.Disable()); }), "VXU Tracker has been disabled\n");
  // Unlike Enable, a repeated Disable has no "already" message; it says the same again.
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.Disable()); }), "VXU Tracker has been disabled\n");
  const auto data = state();
  EXPECT_FALSE(data.Enabled);
  EXPECT_EQ(data.VXUsStatus.at(1).Accessibility, ExclusiveAccess);
  EXPECT_EQ(data.VXUsStatus.at(1).ContainerIds, Ids{"a"});
}

TEST_F(TrackerTest, ResetRebuildsAndKeepsTheEnabledFlag) {
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.Reset()); }), "VXU Tracker has been reset\n");
  EXPECT_FALSE(state().Enabled);
  enabledWith({{2, {ExclusiveAccess, {"a", "b"}}}});
  // Device 3 disappears while the holders are on device 2. Reset must therefore take the new
  // device count, 3, and also clear a device that is still there.
  host->vxus.pop_back();
  // The advice to restart containers is added because the tracker was enabled: Reset has just
  // dropped the holders of containers that may still be running. The disabled case above prints
  // the first line alone.
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.Reset()); }),
            "VXU Tracker has been reset\n"
            "Since VXU Tracker was enabled, it is recommended to stop and restart running "
            "containers to get the most accurate GPU Tracker status\n");
  const auto data = state();
  EXPECT_TRUE(data.Enabled);
  EXPECT_EQ(data.VXUsStatus.size(), 3u);
  EXPECT_EQ(data.VXUsStatus.at(2), (DeviceStatus{.UUID = "0x1002"}));
}

TEST_F(TrackerTest, ShowStatusPrintsOneRowPerHolder) {
  host->vxus.resize(2);
  enabledWith({{1, {ExclusiveAccess, {"first", "second"}}}});
  // The rule is as wide as the four columns together: 10 + 25 + 20 + 65 = 120.
  const std::string rule(120, '-');
  // Device 0 has no holder and shows "None". Device 1 has two: the first shares the row with the
  // device's columns, the second gets a row with those columns blank.
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.ShowStatus()); }),
            rule + "\n" +
                fmt::format("{:<10}{:<25}{:<20}{:<65}\n", "GPU Id", "UUID", "Accessibility",
                            "Container Ids") +
                rule + "\n" +
                fmt::format("{:<10}{:<25}{:<20}{:<65}\n", "0", "0x1000", "Shared", "None") +
                fmt::format("{:<10}{:<25}{:<20}{:<65}\n", "1", "0x1001", "Exclusive", "first") +
                fmt::format("{:<10}{:<25}{:<20}{:<65}\n", "", "", "", "second"));
}

TEST_F(TrackerTest, ShowStatusNamesInvalidAccessibilityAndDisabledTracker) {
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.ShowStatus()); }), "VXU Tracker is disabled\n");
  host->vxus.resize(1);
  // 7 is neither shared nor exclusive. It can get in here because the fixture writes the state
  // file directly, without going through the tracker's operations.
  enabledWith({{0, {7, {}}}});
  const std::string out = printed([&] { ASSERT_TRUE(tracker.ShowStatus()); });
  // The bad value gets a line of its own, and the device's row still appears with that column
  // blank; the operation succeeds. Searching for the two lines leaves their relative position
  // open.
  EXPECT_NE(out.find("Invalid accessibility value 7\n"), std::string::npos) << out;
  EXPECT_NE(out.find(fmt::format("{:<10}{:<25}{:<20}{:<65}\n", "0", "0x1000", "", "None")),
            std::string::npos)
      << out;
}

// The refusal's first line is the one engines and scripts know; the holder and the way to free
// the device follow on lines of their own.
TEST_F(TrackerTest, ExclusiveDeviceGoesToOneContainerOnly) {
  enabledWith({{0, {ExclusiveAccess, {"A"}}}});
  const std::string refusal =
      "VXUs [0] are exclusive and already in use\n"
      "VXU 0 is held by container A; if that container no longer exists, "
      "\"vxu-ctk vxu-tracker prune\" releases it\n";
  // The same text, line breaks included, is both printed and returned as the error.
  std::string out = printed([&] {
    const auto reserved = tracker.ReserveVXUs("0", "B");
    ASSERT_FALSE(reserved);
    EXPECT_EQ(reserved.error().Text(), refusal);
  });
  EXPECT_EQ(out, refusal);

  // A list can be granted in part: device 1 is free and is recorded for B, yet the call returns an
  // error because device 0 is refused. A failed reservation therefore does not mean that the state
  // is unchanged.
  out = printed([&] { ASSERT_FALSE(tracker.ReserveVXUs("0,1", "B")); });
  EXPECT_EQ(out, "VXUs [1] allocated\n" + refusal);
  EXPECT_EQ(holders(0), Ids{"A"});
  EXPECT_EQ(holders(1), Ids{"B"});

  // An exclusive device without a holder accepts the first container, C, and refuses the next, D.
  printed([&] { ASSERT_TRUE(tracker.MakeVXUsExclusive("2")); });
  printed([&] { EXPECT_EQ(tracker.ReserveVXUs("2", "C"), std::vector<int>{2}); });
  printed([&] { EXPECT_FALSE(tracker.ReserveVXUs("2", "D")); });
  EXPECT_EQ(holders(2), Ids{"C"});
}

TEST_F(TrackerTest, SharedDeviceRecordsEveryReservationAndReleasesOneAtATime) {
  enabledWith({});
  std::string out;
  // A reserves twice with B in between, so the holders are recorded in order of arrival with the
  // repeat kept.
  for (const char* id : {"A", "B", "A"}) {
    out += printed([&] { EXPECT_EQ(tracker.ReserveVXUs("1", id), std::vector<int>{1}); });
  }
  EXPECT_EQ(out, "VXUs [1] allocated\nVXUs [1] allocated\nVXUs [1] allocated\n");
  EXPECT_EQ(holders(1), (Ids{"A", "B", "A"}));
  // One release takes away one entry per device, the earliest: A, B, A becomes B, A. The container
  // that reserved twice still holds the device until it releases again.
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.ReleaseVXUs("A")); }),
            "Released VXUs [1] used by container A\n");
  EXPECT_EQ(holders(1), (Ids{"B", "A"}));
}

TEST_F(TrackerTest, ReservationReportsIgnoredItemsAndKeepsDuplicates) {
  enabledWith({});
  std::vector<int> granted;
  // With devices 0 to 3, "3" is good twice, "x" is no number, "3-1" runs backwards and 9 is past
  // the end. Ranges are reported before single items, and both before the devices granted.
  EXPECT_EQ(printed([&] { granted = *tracker.ReserveVXUs("3,x,3-1,3,9", "A"); }),
            "Ignoring [3-1] VXUs Ranges as they are invalid\n"
            "Ignoring [x 9] VXUs as they are invalid\n"
            "VXUs [3 3] allocated\n");
  // The repeat survives in the result and in the state, so the device has two entries for A and
  // takes two releases to free.
  EXPECT_EQ(granted, (std::vector<int>{3, 3}));
  EXPECT_EQ(holders(3), (Ids{"A", "A"}));
}

TEST_F(TrackerTest, MakeExclusiveRefusesDevicesHeldTwice) {
  enabledWith({{0, {SharedAccess, {"A"}}}, {1, {SharedAccess, {"A", "B"}}}});
  // Device 0 has one holder and may become exclusive with it; device 1 has two and stays shared.
  // Index 4 is just past the last device, and "2-x" is rejected whole, so device 2 is not touched.
  // One device changed, so the call succeeds.
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.MakeVXUsExclusive("0-1,4,2-x")); }),
            "VXUs [0] have been made exclusive\n"
            "VXUs [1] have not been made exclusive because more than one container is currently "
            "using it\n"
            "Ignoring [2-x] VXUs Ranges as they are invalid\n"
            "Ignoring [4] VXUs as they are invalid\n");
  EXPECT_EQ(state().VXUsStatus.at(0).Accessibility, ExclusiveAccess);
  EXPECT_EQ(state().VXUsStatus.at(1).Accessibility, SharedAccess);
  EXPECT_EQ(holders(0), Ids{"A"});
}

TEST_F(TrackerTest, MakeSharedKeepsHolders) {
  enabledWith({{0, {ExclusiveAccess, {"A"}}}, {3, {ExclusiveAccess, {}}}});
  // Device 3 has no holder and device 0 has one: both change, and the holder stays. The unknown
  // index 7 is reported without failing the call.
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.MakeVXUsShared("0,3,7")); }),
            "VXUs [0 3] have been made shared\nIgnoring [7] VXUs as they are invalid\n");
  EXPECT_EQ(state().VXUsStatus.at(0).Accessibility, SharedAccess);
  EXPECT_EQ(state().VXUsStatus.at(3).Accessibility, SharedAccess);
  EXPECT_EQ(holders(0), Ids{"A"});
}

// Tells the refusal that left everything as it was from a real failure: the result must be an
// error, and that error must be ErrNothingChanged. A success gives false too.
bool nothingChanged(const Result<>& result) {
  return !result && Is(result.error(), ErrNothingChanged);
}

TEST_F(TrackerTest, ListOperationsOnADisabledTrackerChangeNothing) {
  printed([&] { ASSERT_TRUE(tracker.Init()); });
  const std::string before = stateText();
  EXPECT_EQ(printed([&] { EXPECT_TRUE(nothingChanged(tracker.MakeVXUsExclusive("0"))); }),
            "VXU Tracker is disabled\n");
  EXPECT_EQ(printed([&] { EXPECT_TRUE(nothingChanged(tracker.MakeVXUsShared("0"))); }),
            "VXU Tracker is disabled\n");
  // Reserving on a disabled tracker is no refusal: it returns the parsed indices, sorted with
  // repeats kept (2,0,2 gives 0,2,2), but prints nothing and records no holder.
  EXPECT_EQ(printed([&] {
              EXPECT_EQ(tracker.ReserveVXUs("2,0,2", "A"), (std::vector<int>{0, 2, 2}));
            }),
            "");
  EXPECT_EQ(stateText(), before);
}

// A list of which no device could be changed: the operation says why and changes nothing.
TEST_F(TrackerTest, ListOperationsThatChangeNoDevice) {
  enabledWith({{1, {SharedAccess, {"A", "B"}}}});
  const std::string before = stateText();
  // The cases share one state, which works because none of them may change it; the comparison
  // after the loop covers all three.
  const std::vector<std::tuple<std::function<Result<>()>, std::string>> cases = {
      {[&] { return tracker.MakeVXUsExclusive("5"); }, "Ignoring [5] VXUs as they are invalid\n"},
      {[&] { return tracker.MakeVXUsExclusive("1"); },
       "VXUs [1] have not been made exclusive because more than one container is currently "
       "using it\n"},
      {[&] { return tracker.MakeVXUsShared("x,3-1"); },
       "Ignoring [3-1] VXUs Ranges as they are invalid\nIgnoring [x] VXUs as they are invalid\n"},
  };
  for (const auto& [operation, said] : cases) {
    EXPECT_EQ(printed([&] { EXPECT_TRUE(nothingChanged(operation())); }), said);
  }
  EXPECT_EQ(stateText(), before);
}

TEST_F(TrackerTest, ReleaseIgnoresTheEnabledFlag) {
  enabledWith({{0, {SharedAccess, {"A", "B"}}}, {2, {ExclusiveAccess, {"A"}}}});
  printed([&] { ASSERT_TRUE(tracker.Disable()); });
  // Releasing works on a disabled tracker, whereas reserving there records nothing. It removes the
  // holder alone: device 2 ends up free but still exclusive, and the tracker stays disabled.
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.ReleaseVXUs("A")); }),
            "Released VXUs [0 2] used by container A\n");
  EXPECT_EQ(holders(0), Ids{"B"});
  EXPECT_EQ(holders(2), Ids{});
  EXPECT_EQ(state().VXUsStatus.at(2).Accessibility, ExclusiveAccess);
  EXPECT_FALSE(state().Enabled);
}

TEST_F(TrackerTest, ReleaseOfNothing) {
  // Without a state file a release succeeds silently and does not create one. Once the file
  // exists, the message is printed even when no device was held, with empty brackets.
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.ReleaseVXUs("A")); }), "");
  EXPECT_FALSE(fs::exists(stateFile));
  printed([&] { ASSERT_TRUE(tracker.Init()); });
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.ReleaseVXUs("A")); }),
            "Released VXUs [] used by container A\n");
}

TEST_F(TrackerTest, ChangedDevicesBlockUntilReset) {
  enabledWith({});
  // The state still lists four devices and the host now has three. That mismatch blocks the
  // operations below until Reset records the devices anew.
  host->vxus.pop_back();
  EXPECT_EQ(printed([&] { EXPECT_TRUE(nothingChanged(tracker.ShowStatus())); }),
            "VXUs info is invalid. Please reset VXU Tracker.\n");
  EXPECT_EQ(printed([&] { EXPECT_TRUE(nothingChanged(tracker.MakeVXUsExclusive("0"))); }),
            "VXUs info is invalid. Please reset VXU Tracker.\n");
  // The reservation has its own wording, with a comma after "invalid" and the line break inside
  // the returned error, so it is compared separately from the two above.
  printed([&] {
    const auto reserved = tracker.ReserveVXUs("0", "A");
    ASSERT_FALSE(reserved);
    EXPECT_EQ(reserved.error().Text(), "VXUs info is invalid, Please reset VXU Tracker.\n");
  });
  host->vxus[0].PartitionType = "cpx_nps4";  // a changed partition mode is a change too
  printed([&] { ASSERT_TRUE(tracker.Reset()); });
  printed([&] { EXPECT_EQ(tracker.ReserveVXUs("0", "A"), std::vector<int>{0}); });
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.ShowStatus()); }).find("invalid"), std::string::npos);
}

// A low-level runtime that knows the containers named in the file "running" beside it, cannot
// answer for "stuck", and says that any other container does not exist; it logs its arguments.
std::string fakeRuntime(testsupport::TempTree& tree) {
  // The angle brackets delimit the name, so that a search for a container whose name is only part
  // of "running" finds nothing.
  tree.WriteFile("running", "<running>\n");
  const std::string dir = tree.Root();
  // The loop drops leading arguments until two are left: "--root /run/r state gone" becomes "state
  // gone", which makes $2 the container. Exit status 0 means it exists, 2 that there is no answer,
  // and 1, with the message, that it does not exist.
  const std::string path =
      tree.WriteFile("runtime",
                     "#!/bin/sh\n"
                     "echo \"$*\" >>" +
                         dir +
                         "/runtime.log\n"
                         "while [ $# -gt 2 ]; do shift; done\n"
                         "grep -q \"<$2>\" " +
                         dir +
                         "/running && exit 0\n"
                         "[ \"$2\" = stuck ] && { echo 'no answer' >&2; exit 2; }\n"
                         "echo \"container $2 does not exist\" >&2\n"
                         "exit 1\n");
  // Without the execute permission the script could not be started, and each query would fail
  // instead of answering.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Only holders whose runtime says they are gone are released, in one write; the runtime of each
// is recorded at its reservation and dropped with its last device.
TEST_F(TrackerTest, PruneReleasesOnlyHoldersThatNoLongerExist) {
  testsupport::TempTree runtimeDir;
  const ContainerRuntime runtime{.Runtime = fakeRuntime(runtimeDir), .Root = "/run/r"};
  enabledWith({});
  printed([&] {
    // This form takes indices already parsed and the runtime to ask later. The form with a list as
    // text, used for "unrecorded", gives no runtime, so that container is missing from Containers
    // below.
    ASSERT_TRUE(tracker.ReserveVXUs(tracker.Devices(), {0}, "running", runtime));
    ASSERT_TRUE(tracker.ReserveVXUs(tracker.Devices(), {0, 1}, "gone", runtime));
    ASSERT_TRUE(tracker.ReserveVXUs("1", "unrecorded"));
    ASSERT_TRUE(tracker.ReserveVXUs(tracker.Devices(), {1}, "stuck", runtime));
  });
  EXPECT_EQ(state().Containers, (std::map<std::string, ContainerRuntime>{
                                    {"gone", runtime}, {"running", runtime}, {"stuck", runtime}}));
  const std::string before = stateText();

  // Both are kept because nothing proves them gone: one cannot be asked about, the other got an
  // error instead of an answer. The lines are the same in the trial run and in the real one.
  const std::string kept =
      "Kept container unrecorded: its runtime was not recorded when it reserved\n"
      "Kept container stuck: " +
      runtime.Runtime + " state: exit status 2: no answer\n";
  // With true, Prune names what it would release and returns the same ids, but the state file must
  // stay identical to the last byte.
  std::string out = printed([&] { EXPECT_EQ(tracker.Prune(true), Ids{"gone"}); });
  EXPECT_EQ(out, kept + "Would release the VXUs used by container gone\n");
  EXPECT_EQ(stateText(), before);

  // "gone" held devices 0 and 1 and loses both in one call, along with its recorded runtime. The
  // other holders keep their order.
  out = printed([&] { EXPECT_EQ(tracker.Prune(false), Ids{"gone"}); });
  EXPECT_EQ(out, kept + "Released VXUs [0 1] used by container gone\n");
  EXPECT_EQ(holders(0), Ids{"running"});
  EXPECT_EQ(holders(1), (Ids{"unrecorded", "stuck"}));
  EXPECT_FALSE(state().Containers.contains("gone"));
  // The first 30 characters are the first logged line, 27 characters and a line break, plus the
  // "--" that starts the next. This shows the recorded root being passed ahead of the command, and
  // that more than one query was made.
  EXPECT_EQ(testsupport::ReadText(runtimeDir.Path("runtime.log")).substr(0, 30),
            "--root /run/r state running\n--");

  // Device 0 was the only one "running" held, so its runtime record goes with this release.
  printed([&] { EXPECT_EQ(tracker.ReleaseVXUs("running"), std::vector<int>{0}); });
  EXPECT_FALSE(state().Containers.contains("running"));
}

// The read-only view: nothing is created or written, and the devices are checked only while the
// tracker is enabled.
TEST_F(TrackerTest, StatusChangesNothing) {
  // Asking about a tracker that was never set up is no error; it reports "not initialised" and
  // creates neither the state file nor the lock file.
  EXPECT_FALSE(tracker.Status()->initialized);
  EXPECT_FALSE(fs::exists(stateFile));
  EXPECT_FALSE(fs::exists(lockFile));

  enabledWith({{1, {ExclusiveAccess, {"A"}}}});
  const std::string before = stateText();
  auto status = tracker.Status();
  EXPECT_EQ(stateText(), before);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->enabled && status->devicesValid);
  ASSERT_EQ(status->devices.size(), 4u);
  EXPECT_EQ(status->devices[1].accessibility, ExclusiveAccess);
  EXPECT_EQ(status->devices[1].containerIds, Ids{"A"});
  EXPECT_EQ(status->devices[1].uuid, "0x1001");

  host->vxus.pop_back();
  EXPECT_FALSE(tracker.Status()->devicesValid);
  // A host that cannot be read counts as devices that are not valid; Status still returns a
  // result.
  host->enumerationFails = true;
  EXPECT_FALSE(tracker.Status()->devicesValid);
  printed([&] { ASSERT_TRUE(tracker.Disable()); });
  // The host is still one device short and still fails when read. A true here can therefore only
  // mean that a disabled tracker does not look, which the count of 0 confirms.
  host->enumerations = 0;
  EXPECT_TRUE(tracker.Status()->devicesValid);
  EXPECT_EQ(host->enumerations, 0);
}

TEST_F(TrackerTest, HoldersReadOnlyTheState) {
  EXPECT_EQ(*tracker.Holders(), Ids{});
  EXPECT_FALSE(fs::exists(stateFile));
  enabledWith({{0, {ExclusiveAccess, {"a", "b", "a"}}}, {2, {SharedAccess, {"c", "b"}}}});
  host->enumerations = 0;
  // Containers are listed once each, however many devices or entries they have: five entries on
  // two devices give three names.
  EXPECT_EQ(*tracker.Holders(), (Ids{"a", "b", "c"}));
  EXPECT_EQ(host->enumerations, 0);
  // The fixture's Enable may already have created the lock file, so its presence is accepted as
  // long as it is empty.
  EXPECT_FALSE(fs::exists(lockFile) && fs::file_size(lockFile) != 0);
}

TEST_F(TrackerTest, ReleaseAllClearsEveryHolderInOneWrite) {
  enabledWith({{0, {ExclusiveAccess, {"a", "b", "a"}}}, {2, {SharedAccess, {"b"}}}});
  // a has two entries on device 0 and both go at once, unlike with ReleaseVXUs, which takes one at
  // a time. The device is still named once in a's line.
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.ReleaseAll()); }),
            "Released VXUs [0] used by container a\nReleased VXUs [0 2] used by container b\n");
  const auto data = state();
  for (const auto& [index, status] : data.VXUsStatus)
    EXPECT_EQ(status.ContainerIds, Ids{}) << index;
  EXPECT_EQ(data.VXUsStatus.at(0).Accessibility, ExclusiveAccess);
  EXPECT_TRUE(data.Enabled);
  // With no holders left, the call succeeds and prints nothing.
  EXPECT_EQ(printed([&] { ASSERT_TRUE(tracker.ReleaseAll()); }), "");
}

TEST_F(TrackerTest, UndecodableStateBlocksEveryReaderAndOnlyInitReplacesIt) {
  // This is well-formed JSON with a string where accessibility needs a number, so decoding fails
  // on the type and not on the syntax.
  const std::string garbage = R"({"enabled":true,"vxusStatus":{"0":{"accessibility":"x"}}})";
  testsupport::WriteText(stateFile, garbage);
  const std::vector<std::pair<std::string, std::function<Result<>()>>> readers = {
      {"Enable", [&] { return tracker.Enable(); }},
      {"Disable", [&] { return tracker.Disable(); }},
      {"Reset", [&] { return tracker.Reset(); }},
      {"ShowStatus", [&] { return tracker.ShowStatus(); }},
      {"MakeVXUsExclusive", [&] { return tracker.MakeVXUsExclusive("0"); }},
      {"MakeVXUsShared", [&] { return tracker.MakeVXUsShared("0"); }},
      {"ReserveVXUs",
       [&]() -> Result<> {
         if (auto r = tracker.ReserveVXUs("0", "A"); !r)
           return Fail(r.error());
         return {};
       }},
      {"ReleaseVXUs",
       [&]() -> Result<> {
         if (auto r = tracker.ReleaseVXUs("A"); !r)
           return Fail(r.error());
         return {};
       }},
  };
  for (const auto& [name, operation] : readers) {
    // A default Result is a success, so the check after the call cannot pass unless the operation
    // really stored its error.
    Result<> result;
    const std::string out = printed([&] { result = operation(); });
    ASSERT_FALSE(result) << name;
    EXPECT_TRUE(result.error().Text().starts_with("Failed to decode JSON, Error: ")) << name;
    EXPECT_NE(out.find("Failed to decode JSON, Error: "), std::string::npos) << name << out;
    // Checked after each operation, because the next one relies on finding the same undecodable
    // text.
    EXPECT_EQ(stateText(), garbage) << name;
  }
  // Init succeeds on the same file since it replaces the state without needing the old one. The
  // garbage said "enabled", and the new state is disabled.
  ASSERT_TRUE(tracker.Init());
  EXPECT_FALSE(state().Enabled);
}

TEST_F(TrackerTest, ReadFailuresAreReportedInEachOperationsWords) {
  testsupport::WriteText(stateFile, "[");
  // Taking the reason from the state file reader itself leaves just the prefixes to be spelled out
  // here; an unfinished array is enough to make reading fail.
  const std::string decode = StateFile(stateFile).Read().error().Text();
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { (void)tracker.Enable(); }, "Failed to show VXU Tracker status, Error: "},
      {[&] { (void)tracker.Disable(); }, "Failed to disable VXU Tracker, Error: "},
      {[&] { (void)tracker.Reset(); }, "Failed to reset VXU Tracker, Error: "},
      {[&] { (void)tracker.ShowStatus(); }, "Failed to show VXU Tracker status, Error: "},
      {[&] { (void)tracker.MakeVXUsExclusive("0"); }, "Failed to make VXUs exclusive, Error: "},
      {[&] { (void)tracker.MakeVXUsShared("0,1"); }, "Failed to make VXUs 0,1 shared, Error: "},
      {[&] { (void)tracker.ReserveVXUs("0,1", "A"); }, "Failed to reserve VXUs 0,1, Error:"},
      {[&] { (void)tracker.ReleaseVXUs("A"); },
       "Failed to release VXUs used by container A, Error: "},
  };
  for (const auto& [operation, prefix] : cases) {
    // Compared exactly, spacing after "Error:" included, which is not the same for each operation.
    EXPECT_EQ(printed(operation), prefix + decode + "\n");
  }
}

// A state file with a second name cannot be replaced without leaving the other with the old
// state: every write refuses it.
TEST_F(TrackerTest, FailedWritesAreReportedAndLeaveTheState) {
  enabledWith({});
  const std::string before = stateText();
  // The link leaves the file readable, so each operation gets as far as its write and fails there.
  fs::create_hard_link(stateFile, dir / "other-name");
  const std::string refused = "Error renaming temp file: " + stateFile +
                              " has 2 hard links: a rename would leave the others with the old "
                              "state";
  // The list had parsed by then, so the message shows the sorted indices [0 1] and not the text
  // "1,0". A list that fails before that point is quoted as given.
  EXPECT_EQ(printed([&] { EXPECT_FALSE(tracker.ReserveVXUs("1,0", "A")); }),
            "Failed to reserve VXUs [0 1], Error:" + refused + "\n");
  EXPECT_EQ(printed([&] { EXPECT_FALSE(tracker.MakeVXUsExclusive("1")); }),
            "Failed to make VXUs exclusive, Error: " + refused + "\n");
  EXPECT_EQ(printed([&] { EXPECT_FALSE(tracker.MakeVXUsShared("1")); }),
            "Failed to make VXUs shared, Error: " + refused + "\n");
  // A holds nothing, since its reservation above failed, yet the release still tries to write and
  // so meets the refusal.
  EXPECT_EQ(printed([&] { EXPECT_FALSE(tracker.ReleaseVXUs("A")); }),
            "Failed to release VXUs used by container A, Error: " + refused + "\n");
  EXPECT_EQ(printed([&] { EXPECT_FALSE(tracker.Disable()); }),
            "Failed to disable VXU Tracker, Error: " + refused + "\n");
  EXPECT_EQ(stateText(), before);
  // Both names lead to the same file, so equal contents here show that it was not rewritten in
  // place either.
  EXPECT_EQ(testsupport::ReadText((dir / "other-name").string()), before);
}

TEST_F(TrackerTest, EnableReportsAFailedRebuild) {
  printed([&] { ASSERT_TRUE(tracker.Init()); });
  host->enumerationFails = true;
  Result<> enabled;
  // The printed line carries Enable's own prefix, whereas the returned error is the bare cause.
  // Init first leaves the tracker disabled, which is what makes Enable rebuild.
  EXPECT_EQ(printed([&] { enabled = tracker.Enable(); }),
            "Failed to enable VXU Tracker, Error: Failed to get QO VXUs info, Error: no such file "
            "or directory\n");
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error().Text(), "Failed to get QO VXUs info, Error: no such file or directory");
}

// A disabled tracker reserves nothing but still parses the list against the host.
TEST_F(TrackerTest, FailedParseIsReported) {
  printed([&] { ASSERT_TRUE(tracker.Init()); });
  host->enumerationFails = true;
  EXPECT_EQ(printed([&] { EXPECT_FALSE(tracker.ReserveVXUs("0", "A")); }),
            "Failed to parse VXUs list 0, Error: Failed to get VXU info, Error: no such file or "
            "directory\n");
}

// Each of the nine operations, with its result reduced to the error.
std::vector<std::pair<std::string, std::function<Result<>(const Tracker&)>>> operations() {
  // The tracker is a parameter, so that a test can run the same table on one with other files,
  // another sink or a shorter wait. The argument "0" and container "A" suit operations that follow
  // one another on a shared state.
  return {
      {"Init", [](const Tracker& t) { return t.Init(); }},
      {"Enable", [](const Tracker& t) { return t.Enable(); }},
      {"Disable", [](const Tracker& t) { return t.Disable(); }},
      {"Reset", [](const Tracker& t) { return t.Reset(); }},
      {"ShowStatus", [](const Tracker& t) { return t.ShowStatus(); }},
      {"MakeVXUsExclusive", [](const Tracker& t) { return t.MakeVXUsExclusive("0"); }},
      {"MakeVXUsShared", [](const Tracker& t) { return t.MakeVXUsShared("0"); }},
      {"ReserveVXUs",
       [](const Tracker& t) -> Result<> {
         if (auto reserved = t.ReserveVXUs("0", "A"); !reserved)
           return Fail(reserved.error());
         return {};
       }},
      {"ReleaseVXUs",
       [](const Tracker& t) -> Result<> {
         if (auto released = t.ReleaseVXUs("A"); !released)
           return Fail(released.error());
         return {};
       }},
  };
}

TEST_F(TrackerTest, LockFailureStopsEveryOperationBeforeAnythingElse) {
  // The lock's directory does not exist, so opening the lock file fails at once instead of waiting
  // for a holder.
  const std::string missing = (dir / "missing" / "vxu-tracker.lock").string();
  const Tracker tracker({.state = stateFile, .lock = missing}, DevicesOf(host));
  for (const auto& [name, operation] : operations()) {
    Result<> result;
    // A lock failure is returned but not printed, and the state file must not appear: the lock
    // comes before the first look at the state.
    EXPECT_EQ(printed([&] { result = operation(tracker); }), "") << name;
    ASSERT_FALSE(result);
    // The release names itself "ReleaseGPUs" in its lock error; the other operations use the name
    // in the table.
    const std::string lockName = name == "ReleaseVXUs" ? "ReleaseGPUs" : name;
    EXPECT_EQ(result.error().Text(), lockName +
                                         " lock failed: Failed to acquire lock, Error: open " +
                                         missing + ": No such file or directory");
  }
  EXPECT_FALSE(fs::exists(stateFile));
}

// A host that throws when read and a sink that throws when given a message: each operation meets
// one of them.
TEST_F(TrackerTest, ExceptionsBecomeTheOperationsPanicAndFreeTheLock) {
  // Done with the ordinary tracker while the host still works, so that the operations below find
  // an initialised state.
  printed([&] { ASSERT_TRUE(tracker.Init()); });
  host->enumerationThrows = true;
  // Disable and ReleaseVXUs read no devices, so for them it is the sink that throws; hence both
  // sources are needed to cover the whole table.
  const Tracker throwing(TrackerFiles::In(dir.string()), DevicesOf(host),
                         [](std::string_view) { throw std::runtime_error("boom"); });
  for (const auto& [name, operation] : operations()) {
    const auto result = operation(throwing);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().Text(), "Panic in " + name + ": boom");
    // A second handle on the same file gets the lock at once only if the operation gave it up
    // while the exception was passing through.
    LockHandle free(lockFile);
    EXPECT_EQ(free.TryLock(), true) << name;
  }
}

// The state's directory is a file: whether the state exists cannot be known.
TEST_F(TrackerTest, FailedInitialisedCheck) {
  tree.WriteFile("file", "x");
  // Looking below a regular file fails with "Not a directory", which is neither "exists" nor "does
  // not exist". The lock path is a good one, so the operations get past the lock to this check.
  const std::string unknown = (dir / "file" / "vxu-tracker.json").string();
  const Tracker tracker({.state = unknown, .lock = lockFile}, DevicesOf(host));
  const std::string error =
      "Error checking file " + unknown + ", Error:stat " + unknown + ": Not a directory";
  for (const auto& [name, operation] : operations()) {
    // Init writes a new state without asking whether there is one, so it does not meet this error.
    if (name == "Init")
      continue;
    Result<> result;
    const std::string out = printed([&] { result = operation(tracker); });
    ASSERT_FALSE(result) << name;
    // Enable prints nothing and returns the full message, line break included. The others print
    // the full message and return just the cause.
    if (name == "Enable") {
      EXPECT_EQ(out, "");
      EXPECT_EQ(result.error().Text(),
                "Failed to check if VXU Tracker is initialized, Error: " + error + "\n");
    } else {
      EXPECT_EQ(out, "Failed to check if VXU Tracker is initialized, Error:" + error + "\n")
          << name;
      EXPECT_EQ(result.error().Text(), error) << name;
    }
  }
}

TEST_F(TrackerTest, UninitialisedTrackerIsInitialisedDisabledFirst) {
  for (const auto& [name, operation] : operations()) {
    // These two end differently: a release leaves a missing state file missing, and Enable leaves
    // the tracker enabled.
    if (name == "ReleaseVXUs" || name == "Enable")
      continue;
    // Removed in each round, because the operation before has just created it.
    fs::remove(stateFile);
    // The list operations then find the tracker disabled.
    printed([&] {
      const auto result = operation(tracker);
      EXPECT_TRUE(result || nothingChanged(result)) << name;
    });
    EXPECT_FALSE(state().Enabled) << name;
    EXPECT_EQ(state().VXUsStatus.size(), 4u) << name;
  }
}

TEST_F(TrackerTest, HeldLockTimesOutAfterTheTrackersWait) {
  // The short wait keeps the test quick; the lock is held by a separate handle for the whole call.
  const Tracker tracker(TrackerFiles::In(dir.string()), DevicesOf(host), PrintToStandardOutput,
                        {.timeout = std::chrono::milliseconds(300)});
  LockHandle holder(lockFile);
  ASSERT_EQ(holder.TryLock(), true);
  const auto start = std::chrono::steady_clock::now();
  const auto reserved = tracker.ReserveVXUs("0", "A");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error().Text(), "ReserveVXUs lock failed: Acquiring lock timeout exceeded");
  // The lower bound shows that the full wait was used, the upper one that the last retry
  // overshoots it by less than 100 ms.
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  EXPECT_LT(elapsed, std::chrono::milliseconds(400));
}

// Listing, unique ids, validation and (re)initialisation of one operation share one reading of
// the host; an operation that needs no device (Enable of an enabled tracker) reads none.
TEST_F(TrackerTest, EachOperationEnumeratesTheDevicesAtMostOnce) {
  for (const auto& [name, operation] : operations()) {
    // Repeated in each round because Init and Disable leave the tracker disabled, and a disabled
    // tracker would refuse the list operations. The count is cleared afterwards, as this call may
    // read the devices itself.
    printed([&] { ASSERT_TRUE(tracker.Enable()); });
    host->enumerations = 0;
    printed([&] { ASSERT_TRUE(operation(tracker)) << name; });
    const bool needsNoDevice = name == "Enable" || name == "Disable" || name == "ReleaseVXUs";
    EXPECT_EQ(host->enumerations, needsNoDevice ? 0 : 1) << name;
  }
}

TEST_F(TrackerTest, MessagesGoToTheCallersSink) {
  std::vector<std::string> messages;
  const Tracker tracker(TrackerFiles::In(dir.string()), DevicesOf(host),
                        [&](std::string_view message) { messages.emplace_back(message); });
  // Nothing may reach standard output once a sink is given. The sink gets each message in one
  // call, with its line break, in the order they were said.
  EXPECT_EQ(printed([&] {
              ASSERT_TRUE(tracker.Enable());
              ASSERT_TRUE(tracker.ReserveVXUs("1,x", "A"));
            }),
            "");
  EXPECT_EQ(messages, (Ids{"VXU Tracker has been enabled\n",
                           "Ignoring [x] VXUs as they are invalid\n", "VXUs [1] allocated\n"}));
}

}  // namespace
}  // namespace vxu::vxutracker
