#include "internal/modifier/cdi/modifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/logger/recorder.h"
#include "internal/oci/spec_memory.h"
#include "internal/platform-support/vkpx/testing_pci.h"
#include "internal/testsupport/temp_tree.h"
#include "pkg/cdi/writer.h"

namespace vxu::modifier::cdi {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class CDIModifierTest : public ::testing::Test {
 protected:
  CDIModifierTest() {
    cfg.ZMRCTKConfig.Path = "/usr/bin/vxu-ctk";
    cfg.ZMRContainerRuntimeConfig.Modes.CDI.SpecDirs = {tree.Path("cdi")};
  }

  // Keeps the parsed specification in `held` as well, so that a test can copy it and apply a
  // modifier to the copy. Each call replaces `held`, so it belongs to the latest specification.
  std::shared_ptr<oci::Spec> ociSpec(const std::string& json) {
    held = std::make_shared<oci::Specification>(oci::Specification::parse(json));
    return oci::NewMemorySpec(held);
  }
  // The doubled braces are literal ones for the formatter. Privilege is expressed through the
  // bounding set alone: CAP_SYS_ADMIN makes the container count as privileged, CAP_CHOWN does not.
  std::shared_ptr<oci::Spec> withEnv(const std::string& value, bool privileged = false) {
    return ociSpec(fmt::format(
        R"({{"process": {{"env": ["VXU_VISIBLE_DEVICES={}"], "capabilities": {{"bounding": [{}]}}}}}})",
        value, privileged ? R"("CAP_SYS_ADMIN")" : R"("CAP_CHOWN")"));
  }

  Result<std::vector<std::string>> requested(const std::shared_ptr<oci::Spec>& spec) {
    return getDevicesFromSpec(logger, *spec, cfg);
  }

  // The library of the automatic specification on a host whose tool reports one device.
  CDILibraryFactory hostLibrary() {
    return [this](q7100cdi::Options options) {
      ++libraries;
      auto smi = q7100smi::NewSmiCommand(logger, "/bin/true", [this](ChildCommand& c) {
        c.Stdout = "VXU[0] : Unique ID: 0xaa\nVXU[0] : PCI Bus: " + bus + "\n";
        return Result<>();
      });
      if (!smi)
        return Result<std::shared_ptr<const q7100cdi::Library>>(Fail(smi.error()));
      options.smiCommand = *smi;
      options.driverRoot = tree.Root();
      return q7100cdi::New(std::move(options));
    };
  }

  testsupport::TempTree tree;
  std::shared_ptr<logger::Recorder> logger = std::make_shared<logger::Recorder>();
  config::Config cfg = config::GetDefault();
  std::shared_ptr<oci::Specification> held;
  // Empty where the machine shows no PCI device; the test that needs a real sysfs entry is then
  // skipped.
  std::string bus = platformsupport::vkpx::testing::MachinePCIDevice();
  int libraries = 0;
};

TEST_F(CDIModifierTest, AnnotationsWinOverTheEnvironment) {
  const auto spec = ociSpec(R"({"annotations": {
      "cdi.k8s.io/b": "qo.com/kpx=1,qo.com/kpx=0", "cdi.k8s.io/a": "qo.com/kpx=1",
      "other/c": "not a name"},
    "process": {"env": ["VXU_VISIBLE_DEVICES=qo.com/kpx=5"]}})");
  const auto devices = requested(spec);
  ASSERT_TRUE(devices) << devices.error().Text();
  // Keys are read in sorted order, so "a" gives device 1 first, then "b" repeats 1 and adds 0.
  // Device 5 of the environment is not used, and "other/c" is not parsed because its prefix is not
  // configured.
  EXPECT_THAT(*devices, ElementsAre("qo.com/kpx=1", "qo.com/kpx=0"));

  // Now "other/c" is the only annotation that matches, and its value is not a device name.
  cfg.ZMRContainerRuntimeConfig.Modes.CDI.AnnotationPrefixes = {"other/"};
  EXPECT_FALSE(requested(spec));
}

TEST_F(CDIModifierTest, AnnotationNamesMustBeQualified) {
  for (const std::string value : {"0", "qo.com/kpx=0,"}) {
    const auto spec =
        ociSpec(fmt::format(R"({{"annotations": {{"cdi.k8s.io/devices": "{}"}}}})", value));
    const auto modifier = NewCDIModifier(logger, cfg, *spec, "c1");
    ASSERT_FALSE(modifier) << value;
    EXPECT_EQ(modifier.error().Text(),
              fmt::format("failed to get required devices from OCI specification: failed to parse "
                          "container annotations: invalid device name \"{}\" in annotation "
                          "\"cdi.k8s.io/devices\"",
                          value == "0" ? "0" : ""));
  }
}

TEST_F(CDIModifierTest, VolumeMountsCountWhenTheConfigAllows) {
  const auto spec = ociSpec(R"({
    "process": {"env": ["VXU_VISIBLE_DEVICES=qo.com/kpx=5"]},
    "mounts": [{"destination": "/var/run/zmr-container-devices/cdi/qo.com/kpx/1",
                "source": "/dev/null"}]})");
  // By default the mount is passed over and the environment decides. Once mounts are accepted they
  // come first, and the end of the path, qo.com/kpx/1, is read as qo.com/kpx=1.
  EXPECT_THAT(*requested(spec), ElementsAre("qo.com/kpx=5"));
  cfg.AcceptDeviceListAsVolumeMounts = true;
  EXPECT_THAT(*requested(spec), ElementsAre("qo.com/kpx=1"));
}

TEST_F(CDIModifierTest, BareNamesTakeTheDefaultKindOnce) {
  const auto devices = requested(withEnv("0,qo.com/kpx=0,other.com/x=2"));
  ASSERT_TRUE(devices);
  // The bare "0" becomes qo.com/kpx=0, which makes the second name a duplicate; a name with
  // another kind is left as it is.
  EXPECT_THAT(*devices, ElementsAre("qo.com/kpx=0", "other.com/x=2"));
  EXPECT_THAT(logger->Messages(logger::Level::Debug),
              Contains("Ignoring duplicate device \"qo.com/kpx=0\""));

  cfg.ZMRContainerRuntimeConfig.Modes.CDI.DefaultKind = "acme.com/gpu";
  EXPECT_THAT(*requested(withEnv("3")), ElementsAre("acme.com/gpu=3"));
  // Every device is a request of its own too.
  EXPECT_THAT(*requested(withEnv("all")), ElementsAre("acme.com/gpu=all"));
}

TEST_F(CDIModifierTest, UnprivilegedEnvironmentRequestsNeedTheConfig) {
  cfg.AcceptEnvvarUnprivileged = false;
  EXPECT_THAT(*requested(withEnv("qo.com/kpx=0", true)), ElementsAre("qo.com/kpx=0"));

  const auto spec = withEnv("qo.com/kpx=0");
  const auto modifier = NewCDIModifier(logger, cfg, *spec, "c1");
  ASSERT_TRUE(modifier);
  EXPECT_EQ(modifier->modifier, nullptr);
  EXPECT_THAT(logger->Messages(logger::Level::Warn),
              ElementsAre("Ignoring devices specified in VXU_VISIBLE_DEVICES: [qo.com/kpx=0]"));
}

TEST_F(CDIModifierTest, NoRequestNoModifier) {
  for (const auto& spec : {ociSpec("{}"), withEnv("void"), withEnv("")}) {
    const auto modifier = NewCDIModifier(logger, cfg, *spec, "c1");
    ASSERT_TRUE(modifier) << modifier.error().Text();
    EXPECT_EQ(modifier->modifier, nullptr);
  }
  EXPECT_THAT(logger->Messages(logger::Level::Debug),
              Contains("No devices requested; no modification required."));
}

TEST_F(CDIModifierTest, AutomaticDevicesCannotBeMixed) {
  const auto spec = withEnv("runtime.qo.com/kpx=all,qo.com/kpx=0");
  const auto modifier = newCDIModifier(logger, cfg, *spec, hostLibrary());
  ASSERT_FALSE(modifier);
  EXPECT_EQ(modifier.error().Text(),
            "requesting a CDI device with vendor 'runtime.qo.com' is not supported when "
            "requesting other CDI devices");
  // The mixture is refused before the factory is called, so no library is made.
  EXPECT_EQ(libraries, 0);
}

TEST_F(CDIModifierTest, FilterKeepsTheAutomaticKindOnly) {
  // Another vendor, another class and a name that is not a device are all left out, and the rest
  // keep their order.
  EXPECT_THAT(filterAutomaticDevices({"runtime.qo.com/kpx=0", "qo.com/kpx=1",
                                      "runtime.qo.com/gpu=2", "runtime.qo.com/kpx=all", "x"}),
              ElementsAre("runtime.qo.com/kpx=0", "runtime.qo.com/kpx=all"));
}

TEST_F(CDIModifierTest, AutomaticAllInjectsEveryDeviceAndTheCommonEdits) {
  if (bus.empty())
    GTEST_SKIP() << "no PCI devices visible";
  // A specification directory that would fail the container if it were read.
  std::filesystem::create_directories(tree.Path("cdi"));
  tree.WriteFile("cdi/broken.yaml", "kind: [\n");
  // Entries under /sys/bus/pci/devices are symbolic links, and the mount is expected to have the
  // resolved directory as its source.
  const std::string sysfsDir = std::filesystem::canonical("/sys/bus/pci/devices/" + bus).string();

  const auto spec = withEnv("runtime.qo.com/kpx=all");
  const auto modifier = newCDIModifier(logger, cfg, *spec, hostLibrary());
  ASSERT_TRUE(modifier) << modifier.error().Text();
  ASSERT_TRUE(*modifier);
  auto oci = *held;
  ASSERT_TRUE((*modifier)->Modify(oci));
  EXPECT_THAT(oci["process"]["env"], Contains("VXU_VISIBLE_DEVICES=void"));
  ASSERT_TRUE(oci.contains("mounts"));
  EXPECT_EQ(oci["mounts"].at(0)["source"], sysfsDir);
  // The broken file would have led to a warning that mentions the registry, so its absence shows
  // that the directories were not used.
  EXPECT_THAT(logger->Messages(logger::Level::Warn), Not(Contains(HasSubstr("registry"))));
  EXPECT_EQ(libraries, 1);
}

TEST_F(CDIModifierTest, AutomaticSingleDeviceGetsTheCommonEditsOnly) {
  const auto spec = withEnv("runtime.qo.com/kpx=0");
  const auto modifier = newCDIModifier(logger, cfg, *spec, hostLibrary());
  ASSERT_TRUE(modifier) << modifier.error().Text();
  auto oci = *held;
  ASSERT_TRUE((*modifier)->Modify(oci));
  EXPECT_THAT(oci["process"]["env"], Contains("VXU_VISIBLE_DEVICES=void"));
  // Same host as for "all", but the request for device 0 adds no mount; only the common variable
  // arrives.
  EXPECT_FALSE(oci.contains("mounts"));
}

TEST_F(CDIModifierTest, FailingAutomaticSpecFallsBackToTheDirectories) {
  // Defines the automatic device "all" in a file, with a variable that shows where the edits came
  // from.
  ASSERT_TRUE(vxu::cdi::WriteSpecFile(
      vxu::cdi::Spec{.cdiVersion = "0.6.0",
                     .kind = "runtime.qo.com/kpx",
                     .devices = {{.name = "all", .containerEdits = {.env = {"FROM_FILE=1"}}}}},
      tree.Path("cdi/runtime.qo.com-kpx.yaml")));
  // Fails before any specification can be generated, which forces the fallback.
  const CDILibraryFactory broken = [](q7100cdi::Options) {
    return Result<std::shared_ptr<const q7100cdi::Library>>(Fail(Error("no tool")));
  };
  const auto spec = withEnv("runtime.qo.com/kpx=all");
  const auto modifier = newCDIModifier(logger, cfg, *spec, broken);
  ASSERT_TRUE(modifier) << modifier.error().Text();
  // The exact match covers the whole chain of wrapped errors and shows that falling back gives one
  // warning only.
  EXPECT_THAT(logger->Messages(logger::Level::Warn),
              ElementsAre("Failed to create the automatic CDI modifier: failed to generate CDI "
                          "spec: failed to construct CDI library: no tool"));
  EXPECT_THAT(logger->Messages(logger::Level::Debug),
              Contains("Falling back to the standard CDI modifier"));
  auto oci = *held;
  ASSERT_TRUE((*modifier)->Modify(oci));
  // The variable exists only in the file, so the modifier must have resolved the name from the
  // directory.
  EXPECT_THAT(oci["process"]["env"], Contains("FROM_FILE=1"));
}

// An injection of fixed devices that sets one environment entry.
class FixedInjection : public Injection {
 public:
  explicit FixedInjection(std::vector<InjectedDevice> devices) : devices_(std::move(devices)) {}
  std::vector<InjectedDevice> InjectedDevices() const override { return devices_; }
  Result<> Modify(oci::Specification& spec) const override {
    spec["process"]["env"].push_back("INJECTED=1");
    return {};
  }

 private:
  std::vector<InjectedDevice> devices_;
};

class ReservationTest : public CDIModifierTest {
 protected:
  // A tracker of two devices, card<i> and renderD<128+i>, that counts its readings of the host.
  std::shared_ptr<const vxutracker::Tracker> tracker() {
    return std::make_shared<const vxutracker::Tracker>(
        vxutracker::TrackerFiles::In(tree.Root()),
        [this]() -> Result<vxutracker::EnumeratedDevices> {
          ++readings;
          return vxutracker::EnumeratedDevices{
              .vxus = {{.DrmDevices = {"/dev/dri/card0", "/dev/dri/renderD128"}},
                       {.DrmDevices = {"/dev/dri/card1", "/dev/dri/renderD129"}}},
              .uniqueIds = vxutracker::UniqueIdIndexMap{}};
        });
  }
  Result<CDIModifier> reserved(std::vector<InjectedDevice> devices) {
    return withReservation(logger, cfg, std::make_shared<FixedInjection>(std::move(devices)), "c1",
                           tracker());
  }
  int readings = 0;
};

TEST_F(ReservationTest, VXUsOfTheInjectedDevicesAreReservedWithTheReleaseHook) {
  const auto cdi = reserved({{"qo.com/kpx=all", {"/dev/kfd", "/dev/dri/card1", "/dev/dri/card0"}},
                             {"qo.com/kpx=1", {"/dev/kfd", "/dev/dri/renderD129"}},
                             {"acme.com/gpu=0", {"/dev/dri/card7"}},
                             {"acme.com/nic=0", {"/dev/nic0"}}});
  ASSERT_TRUE(cdi) << cdi.error().Text();
  EXPECT_EQ(cdi->reservation.indices, (std::vector<int>{0, 1}));
  EXPECT_EQ(cdi->reservation.containerId, "c1");
  EXPECT_THAT(logger->Messages(logger::Level::Debug),
              Contains("CDI device acme.com/gpu=0 is no VXU of the tracker; it is not reserved"));

  oci::Specification spec = oci::Specification::parse(R"({"process": {"env": []}})");
  ASSERT_TRUE(cdi->modifier->Modify(spec));
  EXPECT_EQ(spec["process"]["env"], oci::Specification::parse(R"(["INJECTED=1"])"));
  EXPECT_EQ(spec["hooks"]["poststop"], oci::Specification::parse(R"([{"path": "/usr/bin/vxu-ctk",
                "args": ["vxu-ctk", "vxu-tracker", "release", "c1"]}])"));
}

TEST_F(ReservationTest, DevicesOfOtherVendorsAreNotLookedUp) {
  const auto cdi = reserved({{"acme.com/nic=0", {"/dev/nic0"}}, {"acme.com/nic=1", {}}});
  ASSERT_TRUE(cdi) << cdi.error().Text();
  EXPECT_TRUE(cdi->reservation.indices.empty());
  EXPECT_EQ(readings, 0);
  oci::Specification spec = oci::Specification::parse(R"({"process": {"env": []}})");
  ASSERT_TRUE(cdi->modifier->Modify(spec));
  EXPECT_FALSE(spec.contains("hooks"));
}

}  // namespace
}  // namespace vxu::modifier::cdi
