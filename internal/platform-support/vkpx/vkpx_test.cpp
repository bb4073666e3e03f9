/*
 * Exercises NewForDevice with a stub device whose bus ID the test chooses. One test uses a PCI
 * device of the running machine, so that real sysfs is searched, and is skipped where none is
 * visible; the others use an ID expected to match nothing and one that is malformed.
 */
#include "internal/platform-support/vkpx/vkpx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/logger/recorder.h"
#include "internal/platform-support/vkpx/testing_pci.h"

namespace vxu::platformsupport::vkpx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// NewForDevice asks a device for its bus ID, so that is the one configurable answer; the name and
// UUID are fixed fillers.
struct BusDevice : q7100lib::device::Device {
  explicit BusDevice(std::string bus) : bus(std::move(bus)) {}
  std::string GetName() const override { return " "; }
  std::string GetPCIBusID() const override { return bus; }
  std::string GetUUID() const override { return "0x1"; }
  std::string bus;
};

TEST(NewForDevice, FindsThePCIDirectoryOfTheDevice) {
  const std::string bus = testing::MachinePCIDevice();
  if (bus.empty())
    GTEST_SKIP() << "no PCI devices visible";
  // Entries under /sys/bus/pci/devices are symbolic links, and the expected mount names the
  // resolved directory, so the link is followed here too.
  const std::string sysfsDir = std::filesystem::canonical("/sys/bus/pci/devices/" + bus).string();
  const auto discoverer =
      NewForDevice(BusDevice(bus), {.logger = std::make_shared<logger::Recorder>(),
                                    .devRoot = "/",
                                    .zmrCDIHookPath = "/usr/bin/vxu-cdi-hook"});
  ASSERT_TRUE(discoverer) << discoverer.error().Text();
  const auto mounts = (*discoverer)->Mounts();
  ASSERT_TRUE(mounts) << mounts.error().Text();
  EXPECT_THAT(*mounts, ElementsAre(discover::Mount{sysfsDir, sysfsDir, {"rbind", "rprivate"}}));
  EXPECT_TRUE((*discoverer)->AdditionalGIDs()->empty());
}

TEST(NewForDevice, UnknownDeviceBringsNothing) {
  const auto discoverer =
      NewForDevice(BusDevice("ffff:ff:1f.7"), {.logger = std::make_shared<logger::Recorder>()});
  // Finding nothing counts as success: the discoverer exists and its lists are empty.
  ASSERT_TRUE(discoverer) << discoverer.error().Text();
  EXPECT_TRUE((*discoverer)->Devices()->empty());
  EXPECT_TRUE((*discoverer)->Hooks()->empty());
  EXPECT_TRUE((*discoverer)->Mounts()->empty());
}

TEST(NewForDevice, BusIdThatIsNoPatternFails) {
  // The unclosed "[" makes the error appear at construction, before any findings are requested.
  const auto discoverer = NewForDevice(BusDevice("0000:03:00.0["));
  ASSERT_FALSE(discoverer);
  EXPECT_THAT(discoverer.error().Text(),
              HasSubstr("failed to determine DRM devices for 0000:03:00.0[: "));
}

}  // namespace
}  // namespace vxu::platformsupport::vkpx
