/*
 * Checks how a container's environment and mounts become device lists. The helper request builds a
 * ContainerRequest from a map of variables and a list of mounts, with hostDevices standing in for
 * the host's enumeration, so the grant tests do not depend on the machine's hardware. Most tests
 * are tables of input and expected list; those on enumeration and on malformed entries call New
 * directly, because they need a source or an entry list that request cannot express.
 */
#include "internal/config/image/image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vxu::config::image {
namespace {

using List = std::vector<std::string>;
using Env = std::map<std::string, std::string, std::less<>>;

// A host with device 3 (unique id 0x12345abcd) and two partitions 4 and 5 of another device.
UniqueIdIndexMapSource hostDevices(int* calls = nullptr) {
  // The counter is captured as a pointer so that a test can see how often the map is asked for; it
  // must outlive the returned function.
  return [calls]() -> Result<qovxu::UniqueIdIndexMap> {
    if (calls != nullptr)
      ++*calls;
    // Each id is present with and without its prefix, and the second one maps to two indices so
    // that the choice between them can be tested.
    return qovxu::UniqueIdIndexMap{
        {"0x12345abcd", {3}}, {"12345abcd", {3}}, {"0xabcdef012", {4, 5}}, {"abcdef012", {4, 5}}};
  };
}

// The entries come out in name order with no name repeated, because they come from a map; repeated
// names have to be tested through New itself.
std::vector<std::string> entriesOf(const Env& env) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : env)
    entries.push_back(name + "=" + value);
  return entries;
}

// For environments that New accepts: EXPECT_TRUE records a failure but does not stop the result
// from being dereferenced on the next line.
ContainerRequest request(const Env& env, std::vector<Mount> mounts = {}) {
  auto image =
      New({.env = entriesOf(env), .mounts = std::move(mounts), .uniqueIdIndexMap = hostDevices()});
  EXPECT_TRUE(image.has_value());
  return *std::move(image);
}

// The expected values are what List returns, so {""} means an explicit "none" and {} means that
// nothing is requested. The second and third cases differ only in the empty VXU_VISIBLE_DEVICES,
// which is enough to keep a legacy image from getting "all".
TEST(DevicesFromEnvvars, RequestVariables) {
  const std::pair<Env, List> cases[] = {
      {{{"VXU_VISIBLE_DEVICES", "0, 1,1,,2"}}, {"0", "1", "2"}},
      {{{"VXU_VISIBLE_DEVICES", ""}, {"TARVEX_VERSION", "2.1"}}, {}},
      {{{"TARVEX_VERSION", "2.1"}}, {"all"}},
      {{}, {}},
      {{{"VXU_VISIBLE_DEVICES", "0,void"}}, {}},
      {{{"VXU_VISIBLE_DEVICES", "void"}, {"TARVEX_VERSION", "2.1"}}, {}},
      {{{"VXU_VISIBLE_DEVICES", "none"}}, {""}},
      {{{"VXU_VISIBLE_DEVICES", "1,all"}}, {"all"}},
      {{{"VXU_VISIBLE_DEVICES", "1"}, {"ZMR_VISIBLE_DEVICES", "2,1"}}, {"1", "2"}},
      {{{"ZMR_VISIBLE_DEVICES", "qo.com/kpx=0"}}, {"qo.com/kpx=0"}},
      {{{"OTHER_VISIBLE_DEVICES", "1"}}, {}},
  };
  for (const auto& [env, expected] : cases) {
    EXPECT_EQ(request(env).VisibleDevicesFromEnvVar(), expected) << ::testing::PrintToString(env);
  }
}

// A granted index joins the end of the list unless it is there already: id 12345abcd is index 3,
// so "3,1" stays 3, 1 while "1" becomes 1, 3. The eight digits of "12345678" are too few for an
// id, and 0x999999999 has the form of one but is not in the map.
TEST(DevicesFromEnvvars, DockerResourceGrantsNameDevicesByUniqueId) {
  const std::pair<Env, List> cases[] = {
      {{{"DOCKER_RESOURCE_KPX", "12345abcd"}}, {"3"}},
      {{{"DOCKER_RESOURCE_KPX", "0X12345ABCD"}}, {"3"}},
      {{{"DOCKER_RESOURCE_KPX", "0xabcdef012"}}, {"4"}},
      {{{"DOCKER_RESOURCE_KPX", "12345678"}}, {}},
      {{{"DOCKER_RESOURCE_KPX", "0x999999999,12345abcd, 12345abcd"}}, {"3"}},
      {{{"DOCKER_RESOURCE_KPX", "12345abcd"}, {"VXU_VISIBLE_DEVICES", "3,1"}}, {"3", "1"}},
      {{{"DOCKER_RESOURCE_KPX", "12345abcd"}, {"VXU_VISIBLE_DEVICES", "1"}}, {"1", "3"}},
      {{{"DOCKER_RESOURCE_KPX", "12345abcd"}, {"VXU_VISIBLE_DEVICES", "void"}}, {}},
  };
  for (const auto& [env, expected] : cases) {
    EXPECT_EQ(request(env).VisibleDevicesFromEnvVar(), expected) << ::testing::PrintToString(env);
  }
}

// The first half proves by the counter that a plain index request does not touch the source.
TEST(DevicesFromEnvvars, HostDevicesAreEnumeratedOnlyForAGrant) {
  int calls = 0;
  auto plain = New({.env = {"VXU_VISIBLE_DEVICES=0"}, .uniqueIdIndexMap = hostDevices(&calls)});
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->VisibleDevicesFromEnvVar(), List{"0"});
  EXPECT_EQ(calls, 0);

  // The source runs when the devices are queried, not when the request is built, so New still
  // succeeds here and the failed enumeration shows up as an empty list.
  auto failing = New({.env = {"DOCKER_RESOURCE_KPX=12345abcd"},
                      .uniqueIdIndexMap = []() -> Result<qovxu::UniqueIdIndexMap> {
                        return Fail(Error("stat /sys/module/qovxu/drivers/: no such file"));
                      }});
  ASSERT_TRUE(failing.has_value());
  EXPECT_EQ(failing->VisibleDevicesFromEnvVar(), List{});
}

// Four of the mounts give names. The others drop out because they repeat a cleaned destination,
// have another source than /dev/null, name the directory itself or lie outside it.
TEST(DevicesFromMounts, DevNullMountsBelowTheDeviceDirectory) {
  const ContainerRequest image = request(
      {}, {
              {"/var/run/zmr-container-devices/cdi/acme/kpx/0", "/dev/null"},
              {"/var/run/zmr-container-devices/1/", "/dev//null"},
              {"/var/run/zmr-container-devices/./1", "/dev/null"},  // the same destination again
              {"/var/run/zmr-container-devices/2", "/dev/zero"},
              {"/var/run/zmr-container-devices", "/dev/null"},
              {"/var/run/zmr-container-devices/cdi/acme/kpx", "/dev/null"},
              {"/var/run/zmr-container-devices/cdi/acme/kpx/sub/3", "/dev/null"},
              {"/etc/hosts", "/dev/null"},
              // Siblings of the directory whose names begin like it request nothing.
              {"/var/run/zmr-container-devices-extra/0", "/dev/null"},
              {"/var/run/zmr-container-devicescdi/acme/kpx/4", "/dev/null"},
          });
  EXPECT_EQ(image.DevicesFromMounts(),
            (List{"cdi/acme/kpx/0", "1", "cdi/acme/kpx", "cdi/acme/kpx/sub/3"}));
  // "1" has no cdi/ prefix and "cdi/acme/kpx" has no device part, so two of the four names remain.
  // The slash in "sub/3" stays in the device.
  EXPECT_EQ(image.CDIDevicesFromMounts(), (List{"acme/kpx=0", "acme/kpx=sub/3"}));
}

// One index among CDI names, in either the environment or the mounts, makes the answer false, and
// so does an empty request. The last case is false because a legacy image without a request
// resolves to "all", which is not a CDI name.
TEST(OnlyFullyQualifiedCDIDevices, EveryRequestMustBeACDIName) {
  const Mount cdiMount{"/var/run/zmr-container-devices/cdi/acme/kpx/0", "/dev/null"};
  const Mount indexMount{"/var/run/zmr-container-devices/0", "/dev/null"};
  struct Case {
    Env env;
    std::vector<Mount> mounts;
    bool expected;
  };
  const Case cases[] = {
      {{}, {}, false},
      {{{"VXU_VISIBLE_DEVICES", "qo.com/kpx=0,acme.io/kpx=1"}}, {}, true},
      {{{"VXU_VISIBLE_DEVICES", "qo.com/kpx=0,1"}}, {}, false},
      {{{"VXU_VISIBLE_DEVICES", "none"}}, {}, false},
      {{}, {cdiMount}, true},
      {{}, {cdiMount, indexMount}, false},
      {{{"VXU_VISIBLE_DEVICES", "qo.com/kpx=0"}}, {cdiMount}, true},
      {{{"TARVEX_VERSION", "1"}}, {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request(c.env, c.mounts).OnlyFullyQualifiedCDIDevices(), c.expected)
        << ::testing::PrintToString(c.env) << " mounts " << c.mounts.size();
  }
}

// "B==2" shows that the split is at the first equals sign. No index source is given, so New
// installs the host's, which Getenv does not call.
TEST(New, EnvironmentEntriesNeedAnEqualsSign) {
  const auto image = New({.env = {"A=1", "B==2", "A=3", "EMPTY="}});
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->Getenv("A"), "3");
  EXPECT_EQ(image->Getenv("B"), "=2");
  EXPECT_EQ(image->Getenv("EMPTY"), "");
  EXPECT_EQ(image->Getenv("UNSET"), "");
  EXPECT_TRUE(image->ContainerID.empty());

  // Reading stops at the first faulty entry, so the message names NOEQUALS and not ALSO.
  const auto broken = New({.env = {"A=1", "NOEQUALS", "ALSO"}});
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().Text(), "invalid environment variables: NOEQUALS");
}

TEST(ContainerRequest, ControlVariables) {
  const ContainerRequest legacy =
      request({{"TARVEX_VERSION", "2.1"}, {"ZMR_LOAD_TARVEX_METHOD", "copy"}, {"ZMR_MOFED", "x"}});
  EXPECT_TRUE(legacy.IsLegacy());
  EXPECT_EQ(legacy.LoadTarvexMethod(), "copy");
  EXPECT_EQ(legacy.Getenv("ZMR_MOFED"), "x");
  // Set but empty: the image must not count as legacy.
  const ContainerRequest plain = request({{"TARVEX_VERSION", ""}});
  EXPECT_FALSE(plain.IsLegacy());
  EXPECT_EQ(plain.LoadTarvexMethod(), "");
}

}  // namespace
}  // namespace vxu::config::image
