/*
 * Checks which version each kind of content requires, and how a declared version is judged against
 * that. Every case starts from a specification that needs only the lowest version and changes it,
 * so the change alone explains the result. The second test keeps the content fixed and varies the
 * declared version instead.
 */
#include "pkg/cdi/version.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace vxu::cdi {
namespace {

using ::testing::HasSubstr;

// Nothing here may trigger a rule: the name starts with a letter, the class has no dot, and the
// only edit is an environment variable.
Spec baseSpec() {
  Spec spec;
  spec.cdiVersion = "0.3.0";
  spec.kind = "qo.com/kpx";
  Device device;
  device.name = "kpx0";
  device.containerEdits.env = {"A=1"};
  spec.devices.push_back(device);
  return spec;
}

TEST(MinimumRequiredVersion, EachContentRule) {
  struct Case {
    std::string what;
    std::function<void(Spec&)> change;
    std::string version;
  };
  // Some cases come in pairs that mark where a rule ends: a mount with and without a type, or an
  // `intelRdt` with only a `closID` (0.7.0) against one with schemata or monitoring (1.1.0). Edits
  // are set sometimes on the specification and sometimes on the device, since both are searched.
  const std::vector<Case> cases{
      {"nothing special", [](Spec&) {}, "0.3.0"},
      {"mount type",
       [](Spec& s) {
         s.containerEdits.mounts = {{"/a", "/b", {}, "bind"}};
       },
       "0.4.0"},
      {"mount without type",
       [](Spec& s) {
         s.containerEdits.mounts = {{"/a", "/b", {"ro"}, ""}};
       },
       "0.3.0"},
      {"device node host path",
       [](Spec& s) {
         s.devices[0].containerEdits.deviceNodes = {{.path = "/dev/x", .hostPath = "/y"}};
       },
       "0.5.0"},
      {"device name starting with a digit", [](Spec& s) { s.devices[0].name = "0"; }, "0.5.0"},
      {"spec annotations",
       [](Spec& s) {
         s.annotations = {{"k", "v"}};
       },
       "0.6.0"},
      {"device annotations",
       [](Spec& s) {
         s.devices[0].annotations = {{"k", "v"}};
       },
       "0.6.0"},
      {"dot in class", [](Spec& s) { s.kind = "qo.com/kpx.v2"; }, "0.6.0"},
      {"intelRdt", [](Spec& s) { s.containerEdits.intelRdt = IntelRdt{.closID = "c"}; }, "0.7.0"},
      {"additionalGids", [](Spec& s) { s.devices[0].containerEdits.additionalGids = {44}; },
       "0.7.0"},
      {"netDevices",
       [](Spec& s) {
         s.containerEdits.netDevices = {{"eth0", "net0"}};
       },
       "1.1.0"},
      {"intelRdt schemata",
       [](Spec& s) { s.containerEdits.intelRdt = IntelRdt{.schemata = {"L3:0=f"}}; }, "1.1.0"},
      {"intelRdt monitoring",
       [](Spec& s) { s.devices[0].containerEdits.intelRdt = IntelRdt{.enableMonitoring = true}; },
       "1.1.0"},
      {"highest wins",
       [](Spec& s) {
         // The digit asks for 0.5.0 and the gids for 0.7.0, and the higher one must win.
         s.devices[0].name = "0";
         s.containerEdits.additionalGids = {5};
       },
       "0.7.0"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one change from raising the version of the next.
    Spec spec = baseSpec();
    c.change(spec);
    EXPECT_EQ(MinimumRequiredVersion(spec), c.version) << c.what;
  }
}

TEST(ValidateVersion, UnknownOrTooLow) {
  Spec spec = baseSpec();
  spec.devices[0].name = "0";
  // Exactly the required version is enough.
  spec.cdiVersion = "0.5.0";
  EXPECT_TRUE(ValidateVersion(spec));
  // Higher known versions pass too, including 0.8.0 and 1.0.0, which no content rule asks for.
  for (const std::string version : {"0.8.0", "1.0.0", "1.1.0"}) {
    spec.cdiVersion = version;
    EXPECT_TRUE(ValidateVersion(spec)) << version;
  }

  spec.cdiVersion = "0.4.0";
  EXPECT_EQ(ValidateVersion(spec).error().Text(),
            "CDI version 0.4.0 is lower than 0.5.0, the version its content requires");
  // These are refused as unknown before any comparison, so "0.2.0" is reported as invalid and not
  // as too low.
  for (const std::string version : {"", "0.2.0", "0.5", "v0.5.0", "1.2.0"}) {
    spec.cdiVersion = version;
    EXPECT_THAT(ValidateVersion(spec).error().Text(),
                HasSubstr("invalid CDI version \"" + version + "\""));
  }
}

}  // namespace
}  // namespace vxu::cdi
