/*
 * Checks the reading of a container request and of its privilege from an OCI specification given
 * as JSON text. specOf parses the text; the tests then compare what NewZMRImageFromSpec and
 * IsPrivileged make of complete, sparse and malformed specifications.
 */
#include <gtest/gtest.h>

#include "internal/config/image/image.h"

namespace vxu::config::image {
namespace {

oci::Specification specOf(std::string_view json) {
  return oci::Specification::parse(json);
}

// The "/proc" mount is there to be ignored: its source is not /dev/null, so the device mount alone
// yields a name.
TEST(NewZMRImageFromSpec, ReadsEnvironmentAndMounts) {
  const auto image = NewZMRImageFromSpec(specOf(R"({
    "ociVersion": "1.2.1",
    "process": {"env": ["PATH=/bin", "VXU_VISIBLE_DEVICES=1,2"]},
    "mounts": [
      {"destination": "/proc", "type": "proc", "source": "proc"},
      {"destination": "/var/run/zmr-container-devices/cdi/acme/kpx/0", "source": "/dev/null",
       "options": ["bind"]}
    ]})"));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->Getenv("PATH"), "/bin");
  EXPECT_EQ(image->VisibleDevicesFromEnvVar(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(image->CDIDevicesFromMounts(), std::vector<std::string>{"acme/kpx=0"});
  EXPECT_TRUE(image->ContainerID.empty());
}

// An empty object, JSON nulls and a process without "env" must all build a request that asks for
// nothing, with no error.
TEST(NewZMRImageFromSpec, NoProcessMeansAnEmptyEnvironment) {
  for (const std::string_view json :
       {R"({})", R"({"process": null, "mounts": null})", R"({"process": {"args": ["sh"]}})"}) {
    const auto image = NewZMRImageFromSpec(specOf(json));
    ASSERT_TRUE(image.has_value()) << json;
    EXPECT_TRUE(image->VisibleDevicesFromEnvVar().empty()) << json;
    EXPECT_TRUE(image->DevicesFromMounts().empty()) << json;
  }
}

// The two cases fail at different stages: "B" is a string and is refused by New for its missing
// equals sign, while 7 is refused earlier, when the entries are read from the JSON. Both must give
// the same form of message.
TEST(NewZMRImageFromSpec, MalformedEnvironmentIsAnError) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"process": {"env": ["A=1", "B"]}})", "invalid environment variables: B"},
      {R"({"process": {"env": ["A=1", 7]}})", "invalid environment variables: 7"},
  };
  for (const auto& [json, message] : cases) {
    const auto image = NewZMRImageFromSpec(specOf(json));
    ASSERT_FALSE(image.has_value()) << json;
    EXPECT_EQ(image.error().Text(), message);
  }
}

// The second case holds the capability in the effective set only, and the third spells it in lower
// case; neither is privileged. The remaining ones leave out one more level each time.
TEST(IsPrivileged, BoundingSetHoldsCapSysAdmin) {
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"process": {"capabilities": {"bounding": ["CAP_CHOWN", "CAP_SYS_ADMIN"]}}})", true},
      {R"({"process": {"capabilities": {"bounding": ["CAP_CHOWN"],
                                        "effective": ["CAP_SYS_ADMIN"]}}})",
       false},
      {R"({"process": {"capabilities": {"bounding": ["cap_sys_admin"]}}})", false},
      {R"({"process": {"capabilities": {}}})", false},
      {R"({"process": {}})", false},
      {R"({})", false},
  };
  for (const auto& [json, expected] : cases) {
    EXPECT_EQ(IsPrivileged(specOf(json)), expected) << json;
  }
}

}  // namespace
}  // namespace vxu::config::image
