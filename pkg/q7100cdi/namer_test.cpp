#include "pkg/q7100cdi/namer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vxu::q7100cdi {
namespace {

using ::testing::ElementsAre;

struct uuid : UUIDer {
  explicit uuid(std::string text) : text(std::move(text)) {}
  std::string GetUUID() const override { return text; }
  std::string text;
};

// A namer whose answer is set by the test.
struct fixedNamer : DeviceNamer {
  explicit fixedNamer(Result<std::string> name) : name(std::move(name)) {}
  Result<std::string> GetDeviceName(const std::string&, const UUIDer&) const override {
    return name;
  }
  Result<std::string> GetMigDeviceName(const std::string&, const UUIDer&, int,
                                       const UUIDer&) const override {
    return name;
  }
  Result<std::string> name;
};

TEST(NewDeviceNamer, NamesByStrategy) {
  struct testCase {
    std::string strategy;
    std::string name;
    std::string migName;
  };
  const uuid device("0x5a17"), mig("mig-uuid");
  for (const auto& [strategy, name, migName] :
       std::vector<testCase>{{"index", "3", "3:1"},
                             {"type-index", "kpx3", "mig3:1"},
                             {"uuid", "kpx-0x5a17", "mig-uuid"}}) {
    const auto namer = NewDeviceNamer(strategy);
    ASSERT_TRUE(namer) << strategy;
    EXPECT_EQ(*(*namer)->GetDeviceName("3", device), name) << strategy;
    EXPECT_EQ(*(*namer)->GetMigDeviceName("3", device, 1, mig), migName) << strategy;
  }
}

TEST(NewDeviceNamer, StrategiesAreMatchedExactly) {
  for (const std::string strategy : {"Index", "UUID", "", "type_index"}) {
    const auto namer = NewDeviceNamer(strategy);
    ASSERT_FALSE(namer) << strategy;
    EXPECT_EQ(namer.error().Text(), "invalid device name strategy: " + strategy);
  }
}

TEST(GetDeviceNames, OneNamePerNamerInOrder) {
  const DeviceNamers namers{{*NewDeviceNamer("index"), *NewDeviceNamer("uuid"),
                             std::make_shared<fixedNamer>(std::string())}};
  EXPECT_THAT(*namers.GetDeviceNames("0", uuid("U")), ElementsAre("0", "kpx-U"));
}

TEST(GetDeviceNames, FailsWithoutAnyName) {
  const auto empty =
      DeviceNamers{{std::make_shared<fixedNamer>(std::string())}}.GetDeviceNames("0", uuid("U"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "no names defined");
  EXPECT_EQ(DeviceNamers{}.GetDeviceNames("0", uuid("U")).error().Text(), "no names defined");

  const auto failing =
      DeviceNamers{{*NewDeviceNamer("index"), std::make_shared<fixedNamer>(Fail(Error("bad")))}}
          .GetDeviceNames("0", uuid("U"));
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().Text(), "bad");
}

}  // namespace
}  // namespace vxu::q7100cdi
