/*
 * Checks what the library builds from the text a management tool prints: device entries, their
 * names and the edits common to all containers. The fixture replaces the tool's run with a
 * function that hands back a fixed report, and uses a temporary tree as driver root. Tests pass a
 * report and options through `library`, then query the result. The mode tests also read the shared
 * recorder, and the last test builds the library with no tool given.
 */
#include "pkg/q7100cdi/lib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "internal/logger/recorder.h"
#include "internal/platform-support/vkpx/testing_pci.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::q7100cdi {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A device of the machine, so that a device has a sysfs directory; a made-up address otherwise.
std::string machinePCIDevice() {
  const std::string bus = platformsupport::vkpx::testing::MachinePCIDevice();
  return bus.empty() ? "ffff:ff:1f.7" : bus;
}

class LibraryTest : public ::testing::Test {
 protected:
  // A tool at `toolPath` that reports the given devices, run once by a runner of the test.
  std::shared_ptr<const q7100smi::ManagementTool> smi(const std::string& report,
                                                      const std::string& toolPath = "/bin/true") {
    // The runner holds its own copy of the report, because the returned command is shared and can
    // run after this call has ended.
    auto command = q7100smi::NewSmiCommand(logger, toolPath, [report](ChildCommand& c) {
      c.Stdout = report;
      return Result<>();
    });
    EXPECT_TRUE(command) << command.error().Text();
    return *command;
  }

  // The library on the tree as driver root, over a tool reporting `report`.
  Result<std::shared_ptr<const Library>> library(const std::string& report, Options options = {}) {
    // These three options are overwritten whatever the caller passed, so only others, such as
    // `mode` and `deviceNamers`, get through.
    options.logger = logger;
    options.driverRoot = tree.Root();
    options.smiCommand = smi(report);
    return New(std::move(options));
  }

  testsupport::TempTree tree;
  std::shared_ptr<logger::Recorder> logger = std::make_shared<logger::Recorder>();
  const std::string bus = machinePCIDevice();
  // Device 1 is listed before device 0, so a test that expects 0 first also proves the output does
  // not follow the report's order. `bus` must be declared above this member, since its initializer
  // reads it.
  const std::string twoDevices =
      "VXU[1] : Unique ID: 0xbb\nVXU[1] : PCI Bus: ffff:fe:1f.7\n"
      "VXU[0] : Unique ID: 0xaa\nVXU[0] : PCI Bus: " +
      bus + "\n";
};

TEST_F(LibraryTest, CommonEditsEndWithTheVoidRequest) {
  std::vector<cdi::DeviceNode> nodes;
  // Making a device node needs privileges. Without them, or when the call fails, `nodes` stays
  // empty and the edits must hold no device node.
  if (::geteuid() == 0 &&
      ::mknod(tree.MakeDir("dev").append("/kfd").c_str(), S_IFCHR | 0666, makedev(238, 0)) == 0) {
    // The container path leaves out the driver root, while the host path includes it.
    nodes.push_back(cdi::DeviceNode{.path = "/dev/kfd", .hostPath = tree.Path("dev/kfd")});
  }
  const auto lib = library("");
  ASSERT_TRUE(lib) << lib.error().Text();
  const auto edits = (*lib)->GetCommonEdits();
  ASSERT_TRUE(edits) << edits.error().Text();
  EXPECT_THAT(edits->env, ElementsAre("VXU_VISIBLE_DEVICES=void"));
  EXPECT_EQ(edits->deviceNodes, nodes);
}

TEST_F(LibraryTest, EveryDeviceOncePerNamerWithTheSameEdits) {
  const DeviceNamers namers{{*NewDeviceNamer("index"), *NewDeviceNamer("uuid")}};
  const auto lib = library(twoDevices, {.deviceNamers = namers});
  ASSERT_TRUE(lib) << lib.error().Text();
  const auto devices = (*lib)->GetAllDeviceSpecs();
  ASSERT_TRUE(devices) << devices.error().Text();
  std::vector<std::string> names;
  for (const auto& device : *devices)
    names.push_back(device.name);
  // Names are grouped by device, and within a device they follow the order of the namers: index
  // first, then unique identifier.
  EXPECT_THAT(names, ElementsAre("0", "kpx-0xaa", "1", "kpx-0xbb"));
  // Entries 0 and 1 are the two names of device 0; entries 2 and 3 are those of device 1.
  EXPECT_EQ((*devices)[0].containerEdits, (*devices)[1].containerEdits);
  EXPECT_EQ((*devices)[2].containerEdits, (*devices)[3].containerEdits);
}

TEST_F(LibraryTest, DefaultNamerIsTheIndex) {
  const auto lib = library(twoDevices);
  ASSERT_TRUE(lib);
  const auto devices = (*lib)->GetAllDeviceSpecs();
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ((*devices)[0].name, "0");
  EXPECT_EQ((*devices)[1].name, "1");
}

TEST_F(LibraryTest, OnlyAllSelectsDevicesByIdentifier) {
  const auto lib = library(twoDevices);
  ASSERT_TRUE(lib);
  // "0" is the name of an existing device, yet asking for it succeeds with an empty list. With
  // "all" among the identifiers the whole set comes back once, so "0" adds no third entry.
  EXPECT_THAT(*(*lib)->GetDeviceSpecsByID({"0"}), IsEmpty());
  EXPECT_THAT(*(*lib)->GetDeviceSpecsByID({}), IsEmpty());
  EXPECT_EQ((*lib)->GetDeviceSpecsByID({"0", "all"})->size(), 2u);
}

TEST_F(LibraryTest, HostWithoutDevicesHasOnlyCommonEdits) {
  // A report with no device lines is a success with an empty list, not an error.
  const auto lib = library("no devices\n");
  ASSERT_TRUE(lib);
  EXPECT_THAT(*(*lib)->GetAllDeviceSpecs(), IsEmpty());
  EXPECT_THAT(*(*lib)->GetDeviceSpecsByID({"all"}), IsEmpty());
  EXPECT_THAT((*lib)->GetCommonEdits()->env, ElementsAre("VXU_VISIBLE_DEVICES=void"));
}

TEST_F(LibraryTest, ModeAutoIsTheToolEvenWhenItHasGoneMissing) {
  const std::string tool = tree.WriteFile("bin/qo-smi", "x", 0755);
  auto command = smi("", tool);
  // The tool goes away after the command is made but before `New` runs, so mode detection meets
  // the missing path.
  std::filesystem::remove(tool);
  // Options are given directly here, as `library` would replace the command with one for its
  // default tool.
  const auto lib = New({.logger = logger, .smiCommand = command});
  ASSERT_TRUE(lib) << lib.error().Text();
  EXPECT_THAT(logger->Messages(logger::Level::Info), Contains("Auto-detected mode as 'smi'"));
  // Exactly one error is logged, and it does not stop `New` from succeeding.
  EXPECT_THAT(
      logger->Messages(logger::Level::Error),
      ElementsAre(fmt::format("invalid path: '{0}': stat {0}: No such file or directory", tool)));
}

TEST_F(LibraryTest, ModesAreAutoAndSmi) {
  EXPECT_THAT(getModes().ordered, ElementsAre("auto", "smi"));
  EXPECT_TRUE(getModes().known.contains("smi"));
  EXPECT_TRUE(library("", {.mode = "smi"}));
  // A mode outside the known set fails the construction instead of falling back to "auto".
  const auto unknown = library("", {.mode = "csv"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "unknown mode \"csv\"");
}

TEST(New, MissingToolFailsTheLibrary) {
  // The expected error depends on the lookup finding nothing, so a machine that has the tool in
  // one of these directories skips the test.
  for (const char* dir : {"/usr/local/tarvex/bin", "/opt/tarvex/bin", "/usr/bin", "/bin"}) {
    if (std::filesystem::exists(std::string(dir) + "/qo-smi"))
      GTEST_SKIP() << "this machine has a qo-smi in " << dir;
  }
  const auto lib = New({.logger = std::make_shared<logger::Recorder>()});
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.error().Text(),
            "failed to new smi commd: error locating binary: no binary found from qo-smi");
}

}  // namespace
}  // namespace vxu::q7100cdi
