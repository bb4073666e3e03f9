#include "internal/modifier/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "internal/config/image/visible_devices.h"
#include "internal/logger/recorder.h"
#include "internal/modifier/list.h"
#include "internal/testsupport/temp_tree.h"
#include "internal/vxu-tracker/testing_host.h"

namespace vxu::modifier {
namespace {

using config::image::DeviceList;

// The position here is the index a request uses, so request "1" means 0000:04:00.0.
const std::vector<std::string> twoDevices{"0000:03:00.0", "0000:04:00.0"};

TEST(CheckRequestDevices, AcceptsIndicesBusIDsAndAll) {
  auto logger = std::make_shared<logger::Recorder>();
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"0", "1"}, ""},
      {{"0000:04:00.0"}, ""},
      {{"-1"}, ""},  // passes the check and then selects nothing
      {{"all", "7"}, ""},
      {{"2"}, "request device 2 not found"},
      {{"0", "0000:05:00.0"}, "request device 0000:05:00.0 not found"},
  };
  for (const auto& [request, want] : cases) {
    const auto checked = CheckRequestDevices(logger, DeviceList(request), twoDevices);
    EXPECT_EQ(checked ? "" : checked.error().Text(), want) << request.front();
  }
  EXPECT_EQ(logger->Messages(logger::Level::Error),
            std::vector<std::string>{"Request device 2 is invalid"});
}

// The host of a partitioned pair: PCI device 0 is VXU 0, PCI device 1 is VXU 2 (VXUs 1 and 3 are
// partitions of their own), so the tracker's names differ from the request's. The tracker is
// enabled, in a directory of its own.
class Graphics : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tracker->Enable()); }

  Result<std::shared_ptr<const oci::SpecModifier>> build(const std::vector<std::string>& env) {
    auto image = config::image::New({.env = env});
    EXPECT_TRUE(image);
    image->ContainerID = "c1";
    const DeviceHost host{
        .devicesFromDriver = [] { return Result<std::vector<std::string>>(twoDevices); },
        .drmNodes = [this](const std::string& busID) -> Result<std::vector<std::string>> {
          if (busID == untracked)
            return std::vector<std::string>{"/dev/dri/card9"};
          if (busID == twoDevices[0])
            return std::vector<std::string>{"/dev/dri/card0", "/dev/dri/renderD128"};
          return std::vector<std::string>{"/dev/dri/card2", "/dev/dri/renderD130"};
        },
        .tracker = tracker,
    };
    auto built = NewGraphicsModifier(logger, config::GetDefault(), *image, *driver, true, host);
    if (!built)
      return Fail(built.error());
    if (auto done = ReserveDevices(logger, built->reservation); !done)
      return Fail(done.error());
    return built->modifier;
  }

  // Every holder the tracker records, "index:container" in the order of the indices.
  std::string holders() {
    const auto status = tracker->Status();
    EXPECT_TRUE(status);
    std::string text;
    for (const auto& device : status->devices) {
      for (const auto& id : device.containerIds)
        text += fmt::format("{}{}:{}", text.empty() ? "" : " ", device.index, id);
    }
    return text;
  }

  std::shared_ptr<logger::Recorder> logger = std::make_shared<logger::Recorder>();
  std::shared_ptr<const lookup::root::Driver> driver = lookup::root::New({.logger = logger});
  testsupport::TempTree tree;
  std::shared_ptr<const vxutracker::Tracker> tracker = std::make_shared<vxutracker::Tracker>(
      vxutracker::TrackerFiles::In(tree.Root()),
      vxutracker::testing::DevicesOf(vxutracker::testing::HostWith(4)), TrackerLog(logger));
  std::string untracked;
};

TEST_F(Graphics, ReservesExactlyTheInjectedDevicesOnceByTheTrackersIndex) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"VXU_VISIBLE_DEVICES=1"}, "2:c1"},
      {{"VXU_VISIBLE_DEVICES= 1"}, "2:c1"},
      {{"VXU_VISIBLE_DEVICES=1 "}, "2:c1"},
      {{"VXU_VISIBLE_DEVICES=0,0"}, "0:c1"},
      {{"VXU_VISIBLE_DEVICES=1,0,0000:04:00.0"}, "0:c1 2:c1"},
      {{"VXU_VISIBLE_DEVICES=0000:04:00.0"}, "2:c1"},
      {{"ZMR_VISIBLE_DEVICES=1"}, "2:c1"},
      {{"VXU_VISIBLE_DEVICES=0", "ZMR_VISIBLE_DEVICES=1"}, "0:c1 2:c1"},
      {{"VXU_VISIBLE_DEVICES=all"}, "0:c1 2:c1"},
      {{"VXU_VISIBLE_DEVICES=none"}, ""},
      {{"VXU_VISIBLE_DEVICES=0,void"}, ""},
      {{"VXU_VISIBLE_DEVICES="}, ""},
  };
  for (const auto& [env, want] : cases) {
    ASSERT_TRUE(tracker->Reset());
    EXPECT_TRUE(build(env)) << env.front();
    EXPECT_EQ(holders(), want) << env.front();
  }
}

TEST_F(Graphics, TrackerOutputGoesToTheLogNotToTheContainersOutput) {
  testing::internal::CaptureStdout();
  // The markers on both sides show that standard output still works before and after the build,
  // and that nothing slipped in between.
  std::fputs("before\n", stdout);
  ASSERT_TRUE(build({"VXU_VISIBLE_DEVICES=1"}));
  std::fputs("after\n", stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "before\nafter\n");
  const auto info = logger->Messages(logger::Level::Info);
  const auto allocated = std::ranges::find(info, "VXUs [2] allocated");
  ASSERT_NE(allocated, info.end());
  // The tracker's line is logged without its trailing newline and directly before the
  // reservation's own message.
  EXPECT_EQ(*std::next(allocated), "ReserveVXUs 2");
}

// 0000:04:00.0 is requested by index and by bus ID, yet its nodes are read once, and the reads
// follow driver order rather than request order.
TEST_F(Graphics, EachSelectedDeviceHasItsNodesReadOnce) {
  ASSERT_TRUE(build({"VXU_VISIBLE_DEVICES=1,0000:04:00.0,0"}));
  std::vector<std::string> read;
  for (const auto& line : logger->Messages(logger::Level::Info)) {
    // Cutting at colon plus space keeps the bus ID whole, since the colons inside it are followed
    // by digits.
    if (line.starts_with("selected drm nodes from bus "))
      read.push_back(line.substr(0, line.find(": ")));
  }
  EXPECT_EQ(read, (std::vector<std::string>{"selected drm nodes from bus 0000:03:00.0",
                                            "selected drm nodes from bus 0000:04:00.0"}));
}

TEST_F(Graphics, NothingRequestedGivesNoModifier) {
  for (const auto& env : {"PATH=/bin", "VXU_VISIBLE_DEVICES=0,void"}) {
    const auto built = build({env});
    ASSERT_TRUE(built);
    // The build succeeds and the modifier inside is null; an error would be a different outcome.
    EXPECT_EQ(*built, nullptr) << env;
    EXPECT_EQ(logger->Messages(logger::Level::Info).back(), "No devices requested");
  }
}

TEST_F(Graphics, DeviceWithoutTrackerIndexIsInjectedUnreserved) {
  untracked = twoDevices[1];
  ASSERT_TRUE(build({"VXU_VISIBLE_DEVICES=1"}).value());
  EXPECT_EQ(holders(), "");
  EXPECT_EQ(logger->Messages(logger::Level::Warn),
            std::vector<std::string>{
                "Device 0000:04:00.0 has no VXU index; the tracker does not reserve it"});
}

TEST_F(Graphics, RefusedReservationFailsAndABadRequestReservesNothing) {
  ASSERT_TRUE(tracker->MakeVXUsExclusive("2"));
  ASSERT_TRUE(tracker->ReserveVXUs("2", "other"));
  EXPECT_EQ(build({"VXU_VISIBLE_DEVICES=1"}).error().Text(),
            "failed to reserve VXUs: VXUs [2] are exclusive and already in use\n"
            "VXU 2 is held by container other; if that container no longer exists, "
            "\"vxu-ctk vxu-tracker prune\" releases it\n");
  EXPECT_EQ(holders(), "2:other");
  ASSERT_TRUE(tracker->Reset());
  EXPECT_EQ(build({"VXU_VISIBLE_DEVICES=1,2"}).error().Text(), "request device 2 not found");
  EXPECT_EQ(holders(), "");
}

// Returns a fresh specification on each call, because Modify changes its argument in place and the
// tests need an untouched one to compare with.
oci::Specification confinedSpec() {
  return nlohmann::ordered_json::parse(R"({
    "process":{"apparmorProfile":"engine-default",
               "capabilities":{"bounding":["CAP_KILL"],"effective":["CAP_KILL"],"permitted":[]}},
    "hooks":{"prestart":[{"path":"/usr/bin/zmr-container-runtime-hook"}]},
    "linux":{"seccomp":{"defaultAction":"SCMP_ACT_ERRNO"}}})");
}

// ZMR_MOFED alone does not count as a request for devices. The old runtime hook is removed even
// so, which is the one change expected here.
TEST(StableModifier, ContainerThatRequestsNothingKeepsItsConfinement) {
  for (const auto& env : std::vector<std::vector<std::string>>{
           {}, {"VXU_VISIBLE_DEVICES="}, {"VXU_VISIBLE_DEVICES=0,void"}, {"ZMR_MOFED=enabled"}}) {
    auto logger = std::make_shared<logger::Recorder>();
    const auto image = config::image::New({.env = env});
    oci::Specification spec = confinedSpec();
    ASSERT_TRUE(NewStableModifier(logger, config::GetDefault(), *image).value()->Modify(spec));
    oci::Specification want = confinedSpec();
    // Removing the last hook leaves an empty array under the key; the key itself stays.
    want["hooks"]["prestart"] = nlohmann::ordered_json::array();
    // Prints the whole list, as the first case is empty and has no front element.
    EXPECT_EQ(spec, want) << ::testing::PrintToString(env);
    EXPECT_EQ(logger->Messages(logger::Level::Info),
              std::vector<std::string>{"No devices requested; seccomp, AppArmor profile and "
                                       "capabilities are left unchanged"});
  }
}

// "none" counts as a request here although it selects no device, and so does a version variable
// with no device variable at all. Both lift the confinement just as an index does.
TEST(StableModifier, RequestsOfDevicesNoneOrAllLoseSeccompAndGainRawIO) {
  for (const auto& env : {"VXU_VISIBLE_DEVICES=0", "ZMR_VISIBLE_DEVICES=none",
                          "VXU_VISIBLE_DEVICES=all", "TARVEX_VERSION=2.1"}) {
    const auto image = config::image::New({.env = {env}});
    oci::Specification spec = confinedSpec();
    ASSERT_TRUE(
        NewStableModifier(std::make_shared<logger::Recorder>(), config::GetDefault(), *image)
            .value()
            ->Modify(spec));
    EXPECT_FALSE(spec["linux"].contains("seccomp")) << env;
    EXPECT_FALSE(spec["process"].contains("apparmorProfile")) << env;
    EXPECT_EQ(spec["process"]["capabilities"]["bounding"],
              nlohmann::ordered_json::parse(R"(["CAP_KILL","CAP_SYS_RAWIO"])"))
        << env;
  }
}

// The value is matched by case: "enabled" adds CAP_IPC_LOCK after CAP_SYS_RAWIO, "Enabled" does
// not. JSON arrays compare in order, so the sequence matters too.
TEST(StableModifier, AddsIpcLockOnlyForEnabledMofed) {
  auto logger = std::make_shared<logger::Recorder>();
  for (const auto& [mofed, want] : std::vector<std::pair<std::string, std::string>>{
           {"ZMR_MOFED=enabled", R"(["CAP_SYS_RAWIO","CAP_IPC_LOCK"])"},
           {"ZMR_MOFED=Enabled", R"(["CAP_SYS_RAWIO"])"}}) {
    const auto image = config::image::New({.env = {mofed, "VXU_VISIBLE_DEVICES=0"}});
    const auto stable = NewStableModifier(logger, config::GetDefault(), *image);
    // There is no "hooks" section here, so the stable modifier must also cope with a specification
    // that lacks one.
    oci::Specification spec = nlohmann::ordered_json::parse(
        R"({"process":{"capabilities":{"bounding":[]}},"linux":{"seccomp":{}}})");
    ASSERT_TRUE(stable.value()->Modify(spec));
    EXPECT_EQ(spec["process"]["capabilities"]["bounding"], nlohmann::ordered_json::parse(want))
        << mofed;
    EXPECT_FALSE(spec["linux"].contains("seccomp"));
  }
}

// Without a device request the result is a successful null, even with ZMR_MOFED enabled.
TEST(FeatureGatedModifier, NoModifierWithoutRequest) {
  auto logger = std::make_shared<logger::Recorder>();
  const auto image = config::image::New({.env = {"ZMR_MOFED=enabled"}});
  const auto driver = lookup::root::New({.logger = logger});
  EXPECT_EQ(NewFeatureGatedModifier(logger, config::GetDefault(), *image, *driver).value(),
            nullptr);
  EXPECT_EQ(logger->Messages(logger::Level::Info).back(),
            "No modification required; no devices requested");
}

}  // namespace
}  // namespace vxu::modifier
