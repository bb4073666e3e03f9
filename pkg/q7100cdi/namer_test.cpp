/*
 * Checks that each strategy text yields its own form of device name, that other spellings are
 * refused, and that a list of namers gives its names in order. The list tests mix real namers with
 * a stub whose answer is fixed, since the stub can return an empty name or an error on demand.
 */
#include "pkg/q7100cdi/namer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vxu::q7100cdi {
namespace {

using ::testing::ElementsAre;

// A namer whose answer is set by the test.
struct FixedNamer : DeviceNamer {
  explicit FixedNamer(Result<std::string> name) : name(std::move(name)) {}
  // Both arguments are ignored, so the stored result alone decides the outcome.
  Result<std::string> GetDeviceName(const std::string&, const std::string&) const override {
    return name;
  }
  Result<std::string> name;
};

TEST(NewDeviceNamer, NamesByStrategy) {
  struct Case {
    std::string strategy;
    std::string name;
  };
  for (const auto& [strategy, name] :
       std::vector<Case>{{"index", "3"}, {"type-index", "kpx3"}, {"uuid", "kpx-0x5a17"}}) {
    const auto namer = NewDeviceNamer(strategy);
    ASSERT_TRUE(namer) << strategy;
    EXPECT_EQ(*(*namer)->GetDeviceName("3", "0x5a17"), name) << strategy;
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
  // Three namers give two names here, because the stub's empty one adds no entry.
  const DeviceNamers namers{{*NewDeviceNamer("index"), *NewDeviceNamer("uuid"),
                             std::make_shared<FixedNamer>(std::string())}};
  EXPECT_THAT(*namers.GetDeviceNames("0", "U"), ElementsAre("0", "kpx-U"));
}

TEST(GetDeviceNames, FailsWithoutAnyName) {
  const auto empty =
      DeviceNamers{{std::make_shared<FixedNamer>(std::string())}}.GetDeviceNames("0", "U");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "no names defined");
  EXPECT_EQ(DeviceNamers{}.GetDeviceNames("0", "U").error().Text(), "no names defined");

  // One failing namer fails the whole call with its own error, even though the index namer beside
  // it can give "0".
  const auto failing =
      DeviceNamers{{*NewDeviceNamer("index"), std::make_shared<FixedNamer>(Fail(Error("bad")))}}
          .GetDeviceNames("0", "U");
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().Text(), "bad");
}

}  // namespace
}  // namespace vxu::q7100cdi
