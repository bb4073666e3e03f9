#include "internal/modifier/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "internal/config/image/visible_devices.h"
#include "internal/logger/recorder.h"
#include "internal/modifier/list.h"

namespace vxu::modifier {
namespace {

using config::image::devices;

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
    const auto checked = checkRequestDevices(logger, devices(request), twoDevices);
    EXPECT_EQ(checked ? "" : checked.error().Text(), want) << request.front();
  }
  EXPECT_EQ(logger->Messages(logger::Level::Error),
            std::vector<std::string>{"Request device 2 is invalid"});
}

class Graphics : public ::testing::Test {
 protected:
  Result<std::shared_ptr<const oci::SpecModifier>> build(const std::vector<std::string>& env) {
    auto image = config::image::New({config::image::WithEnv(env)});
    EXPECT_TRUE(image);
    image->ContainerID = "c1";
    const auto reserve = [this](const std::string& vxus,
                                const std::string& id) -> Result<std::vector<int>> {
      reserved.push_back(vxus + "@" + id);
      std::fputs("VXUs [1] allocated\n", stdout);  // as the tracker reports
      if (refuse)
        return Fail(Error("VXU 1 is exclusive"));
      return std::vector<int>{1};
    };
    const auto busIDs = [] { return Result<std::vector<std::string>>(twoDevices); };
    return newGraphicsModifier(logger, config::GetDefault(), *image, *driver, true, reserve,
                               busIDs);
  }

  std::shared_ptr<logger::Recorder> logger = std::make_shared<logger::Recorder>();
  std::shared_ptr<const lookup::root::Driver> driver =
      lookup::root::New({lookup::root::WithLogger(logger)});
  std::vector<std::string> reserved;
  bool refuse = false;
};

TEST_F(Graphics, ReservesOnlyTheVisibleDevicesVariable) {
  ASSERT_TRUE(build({"ZMR_VISIBLE_DEVICES=0"}).value());
  EXPECT_TRUE(reserved.empty());
  ASSERT_TRUE(build({"VXU_VISIBLE_DEVICES=1"}).value());
  EXPECT_EQ(reserved, std::vector<std::string>{"1@c1"});
}

TEST_F(Graphics, TrackerOutputGoesToTheLogNotToTheContainersOutput) {
  testing::internal::CaptureStdout();
  std::fputs("before\n", stdout);
  ASSERT_TRUE(build({"VXU_VISIBLE_DEVICES=1"}));
  std::fputs("after\n", stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "before\nafter\n");
  const auto info = logger->Messages(logger::Level::Info);
  const auto allocated = std::ranges::find(info, "VXUs [1] allocated");
  ASSERT_NE(allocated, info.end());
  EXPECT_EQ(*std::next(allocated), "ReserveVXUs 1");
}

TEST_F(Graphics, NothingRequestedGivesNoModifier) {
  const auto built = build({"PATH=/bin"});
  ASSERT_TRUE(built);
  EXPECT_EQ(*built, nullptr);
  EXPECT_EQ(logger->Messages(logger::Level::Info).back(), "No devices requested");
}

TEST_F(Graphics, RefusedReservationAndUnknownDeviceFail) {
  refuse = true;
  EXPECT_EQ(build({"VXU_VISIBLE_DEVICES=1"}).error().Text(),
            "failed to reserve VXUs: VXU 1 is exclusive");
  refuse = false;
  EXPECT_EQ(build({"VXU_VISIBLE_DEVICES=1,2"}).error().Text(), "request device 2 not found");
}

TEST(StableModifier, AddsIpcLockOnlyForEnabledMofed) {
  auto logger = std::make_shared<logger::Recorder>();
  for (const auto& [mofed, want] : std::vector<std::pair<std::string, std::string>>{
           {"ZMR_MOFED=enabled", R"(["CAP_SYS_RAWIO","CAP_IPC_LOCK"])"},
           {"ZMR_MOFED=Enabled", R"(["CAP_SYS_RAWIO"])"}}) {
    const auto image = config::image::New({config::image::WithEnv({mofed})});
    const auto stable = NewStableModifier(logger, config::GetDefault(), *image);
    oci::Specification spec = nlohmann::ordered_json::parse(
        R"({"process":{"capabilities":{"bounding":[]}},"linux":{"seccomp":{}}})");
    ASSERT_TRUE(stable.value()->Modify(spec));
    EXPECT_EQ(spec["process"]["capabilities"]["bounding"], nlohmann::ordered_json::parse(want))
        << mofed;
    EXPECT_FALSE(spec["linux"].contains("seccomp"));
  }
}

TEST(FeatureGatedModifier, NoModifierWithoutRequest) {
  auto logger = std::make_shared<logger::Recorder>();
  const auto image = config::image::New({config::image::WithEnv({"ZMR_MOFED=enabled"})});
  const auto driver = lookup::root::New({lookup::root::WithLogger(logger)});
  EXPECT_EQ(NewFeatureGatedModifier(logger, config::GetDefault(), *image, *driver).value(),
            nullptr);
  EXPECT_EQ(logger->Messages(logger::Level::Info).back(),
            "No modification required; no devices requested");
}

}  // namespace
}  // namespace vxu::modifier
