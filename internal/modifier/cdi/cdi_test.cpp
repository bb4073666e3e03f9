/*
 * Checks both kinds of injection that New returns, by applying them to a small OCI specification
 * and comparing its environment, the logged messages and the listed nodes. The registry tests
 * write specification files into a temporary tree, so they cover reading the directories as well.
 * The in-memory cases pass the specification in the options.
 */
#include "internal/modifier/cdi/cdi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"
#include "pkg/cdi/writer.h"

namespace vxu::modifier::cdi {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Starts with A=0, so that a test can see whether an edit replaces a variable or appends one.
oci::Specification emptyOCISpec() {
  return oci::Specification::parse(R"({"ociVersion": "1.2.1", "process": {"env": ["A=0"]}})");
}

vxu::cdi::Spec envSpec(const std::string& kind, std::vector<std::string> deviceEnv,
                       std::vector<std::string> commonEnv) {
  return vxu::cdi::Spec{.cdiVersion = "0.5.0",
                        .kind = kind,
                        .devices = {{.name = "0", .containerEdits = {.env = std::move(deviceEnv)}}},
                        .containerEdits = {.env = std::move(commonEnv)}};
}

TEST(NewModifier, NothingToInjectIsNoModifier) {
  const auto modifier = New({.specDirs = {"/nonexistent"}});
  ASSERT_TRUE(modifier);
  EXPECT_EQ(*modifier, nullptr);
}

TEST(NewModifier, InMemorySpecAppliesDevicesThenCommonEdits) {
  // The named device is not in the specification and has no effect. A goes from 0 to 1 by the
  // device and to 2 by the common edits, keeping its place, while B=1 is appended.
  const auto modifier = New({.devices = {"other.com/x=1"},
                             .cdiSpec = envSpec("runtime.qo.com/kpx", {"A=1", "B=1"}, {"A=2"})});
  ASSERT_TRUE(modifier);
  auto spec = emptyOCISpec();
  ASSERT_TRUE((*modifier)->Modify(spec));
  EXPECT_EQ(spec["process"]["env"], oci::Specification::parse(R"(["A=2", "B=1"])"));
}

TEST(NewModifier, InMemorySpecNamesTheDeviceWhoseEditsFail) {
  auto cdiSpec = envSpec("runtime.qo.com/kpx", {"A=1"}, {});
  // New accepts the unknown hook name; it is rejected only when Modify applies the edits.
  cdiSpec.devices[0].containerEdits.hooks.push_back({.hookName = "bogus", .path = "/bin/true"});
  const auto modifier = New({.cdiSpec = cdiSpec});
  ASSERT_TRUE(modifier);
  auto spec = emptyOCISpec();
  const auto modified = (*modifier)->Modify(spec);
  ASSERT_FALSE(modified);
  EXPECT_EQ(
      modified.error().Text(),
      "failed to apply edits for device \"runtime.qo.com/kpx=0\": unknown hook name \"bogus\"");
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vxu::cdi::WriteSpecFile(envSpec("qo.com/kpx", {"DEV=0"}, {"COMMON=1"}),
                                        tree.Path("cdi/qo.com-kpx.yaml")));
  }
  Result<> inject(std::vector<std::string> devices) {
    // The trailing "/./" gives New a directory path that is not in its cleaned form.
    auto modifier = New(
        {.logger = logger, .specDirs = {tree.Path("cdi") + "/./"}, .devices = std::move(devices)});
    // EXPECT_TRUE, because the ASSERT macros return without a value and cannot be used in a
    // function that returns a Result.
    EXPECT_TRUE(modifier && *modifier);
    return (**modifier).Modify(spec);
  }

  testsupport::TempTree tree;
  std::shared_ptr<logger::Recorder> logger = std::make_shared<logger::Recorder>();
  oci::Specification spec = emptyOCISpec();
};

TEST_F(RegistryTest, InjectsNamedDevicesFromTheDirectories) {
  ASSERT_TRUE(inject({"qo.com/kpx=0"}));
  // Unlike the in-memory injection, the registry puts the specification's common variable before
  // the device's.
  EXPECT_EQ(spec["process"]["env"], oci::Specification::parse(R"(["A=0", "COMMON=1", "DEV=0"])"));
  // An exact match, so it also shows that the refresh logged no error.
  EXPECT_THAT(logger->Messages(logger::Level::Debug),
              ElementsAre("Injecting devices using CDI: [qo.com/kpx=0]"));
}

TEST_F(RegistryTest, UnresolvedDevicesFailWithTheRegistryErrors) {
  // The unclosed list makes this file unreadable as YAML, while the valid file beside it still
  // loads.
  tree.WriteFile("cdi/broken.yaml", "kind: [\n");
  const auto injected = inject({"qo.com/kpx=0", "qo.com/kpx=9"});
  ASSERT_FALSE(injected);
  EXPECT_THAT(injected.error().Text(), testing::StartsWith("failed to inject CDI devices: "));
  // One unresolved name stops the whole injection: kpx=0 could be found, yet nothing of it is
  // applied.
  EXPECT_EQ(spec, emptyOCISpec());
  const auto warnings = logger->Messages(logger::Level::Warn);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "could not resolve CDI devices: [qo.com/kpx=9]");
  EXPECT_THAT(warnings[1], testing::StartsWith("Refreshing the CDI registry generated errors: "));
  EXPECT_THAT(warnings[1], HasSubstr("broken.yaml"));
  EXPECT_THAT(
      logger->Messages(logger::Level::Debug)[0],
      testing::StartsWith("The following error was triggered when refreshing the CDI registry: "));
}

// What the runtime reserves before the bundle changes: the host's nodes of each named device and of
// its specification, from the same reading of the directories as the injection.
TEST(InjectedDevices, AreTheHostNodesOfEachNamedDevice) {
  testsupport::TempTree tree;
  vxu::cdi::Spec spec{
      .cdiVersion = "0.5.0",
      .kind = "qo.com/kpx",
      .devices = {{.name = "0", .containerEdits = {.deviceNodes = {{.path = "/dev/dri/card0"}}}},
                  {.name = "1",
                   .containerEdits = {.deviceNodes = {{.path = "/dev/x",
                                                       .hostPath = "/dev/dri/card1"}}}}},
      .containerEdits = {.deviceNodes = {{.path = "/dev/kfd"}}}};
  ASSERT_TRUE(vxu::cdi::WriteSpecFile(spec, tree.Path("cdi/qo.yaml")));
  // kpx=9 is in no file and must come back with no nodes instead of being dropped.
  const auto fromFiles =
      New({.specDirs = {tree.Path("cdi")}, .devices = {"qo.com/kpx=1", "qo.com/kpx=9"}});
  ASSERT_TRUE(fromFiles && *fromFiles);
  EXPECT_THAT((*fromFiles)->InjectedDevices(),
              ElementsAre(InjectedDevice{"qo.com/kpx=1", {"/dev/kfd", "/dev/dri/card1"}},
                          InjectedDevice{"qo.com/kpx=9", {}}));

  // No devices are named here, so both entries of the specification are listed. Device 0 has only
  // a path, which serves as its host path; device 1 is reported by its hostPath and not as /dev/x.
  spec.kind = "runtime.qo.com/kpx";
  const auto inMemory = New({.cdiSpec = spec});
  ASSERT_TRUE(inMemory && *inMemory);
  EXPECT_THAT((*inMemory)->InjectedDevices(),
              ElementsAre(InjectedDevice{"runtime.qo.com/kpx=0", {"/dev/kfd", "/dev/dri/card0"}},
                          InjectedDevice{"runtime.qo.com/kpx=1", {"/dev/kfd", "/dev/dri/card1"}}));
}

}  // namespace
}  // namespace vxu::modifier::cdi
