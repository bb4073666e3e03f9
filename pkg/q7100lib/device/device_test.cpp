/*
 * Checks the device visit against a fake management tool whose devices and failing index are set
 * by the tests. The fake keeps its devices in the same ordered map type as SmiCommand, so the
 * visiting order comes from IndexOrder. The visitors record or count their calls, which shows what
 * was visited and where the visit ended.
 */
#include "pkg/q7100lib/device/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace vxu::q7100lib::device {
namespace {

using ::testing::ElementsAre;

// A tool whose report is given; an index listed in `broken` has no handle.
class FakeTool final : public q7100smi::ManagementTool {
 public:
  int DeviceGetCount() const override { return static_cast<int>(devices.size()); }
  Result<std::shared_ptr<const q7100smi::Device>> DeviceGetHandleByIndex(
      const std::string& index) const override {
    if (index == broken)
      return Fail(Errorf("{} device not exist", index));
    return std::make_shared<const q7100smi::DeviceInfo>(devices.at(index));
  }
  std::vector<std::string> DeviceGetIndexs() const override {
    std::vector<std::string> indices;
    for (const auto& [index, device] : devices)
      indices.push_back(index);
    // Appended after the sorted indices whatever its number, so the devices before it are visited
    // first.
    if (!broken.empty())
      indices.push_back(broken);
    return indices;
  }
  bool IsValid() const override { return true; }

  q7100smi::Devices devices;
  std::string broken;
};

q7100smi::DeviceInfo info(std::string uniqueId, std::string series) {
  q7100smi::DeviceInfo device;
  device.uniqueId = std::move(uniqueId);
  device.cardSeries = std::move(series);
  return device;
}

TEST(VisitDevices, VisitsInIndexOrderAndSkipsNamedModels) {
  auto smi = std::make_shared<FakeTool>();
  // Listed out of order on purpose: the map sorts them by value as 1, 2, 10, where plain text
  // order would give 1, 10, 2.
  smi->devices = {{"10", info("u10", "A")}, {"2", info("u2", "Old")}, {"1", info("u1", "A")}};

  std::vector<std::string> seen;
  const auto visit = [&seen](const std::string& index, std::shared_ptr<const Device> d) {
    seen.push_back(index + "=" + d->GetUUID());
    return Result<>();
  };
  ASSERT_TRUE(New(smi)->VisitDevices(visit));
  EXPECT_THAT(seen, ElementsAre("1=u1", "2=u2", "10=u10"));

  seen.clear();
  // The trailing blank is needed: the vendor is empty, so GetName gives "Old" plus the joining
  // blank.
  ASSERT_TRUE(New(smi, {.skippedDevices = {"Old "}})->VisitDevices(visit));
  EXPECT_THAT(seen, ElementsAre("1=u1", "10=u10"));
}

TEST(VisitDevices, StopsAtTheFirstFailure) {
  auto smi = std::make_shared<FakeTool>();
  smi->devices = {{"0", info("u0", "A")}, {"1", info("u1", "A")}};
  int visits = 0;
  const auto failed = New(smi)->VisitDevices([&visits](const std::string&, auto) {
    ++visits;
    return Result<>(Fail(Error("no edits")));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "error visiting device: no edits");
  EXPECT_EQ(visits, 1);

  // The indices are now 0, 1 and 7. The visitor accepts the first two, then the lookup of 7 fails,
  // so the message has the lookup's prefix and not "error visiting device".
  smi->broken = "7";
  const auto broken = New(smi)->VisitDevices([](const std::string&, auto) { return Result<>(); });
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Text(), "error getting device hanlde for index '7': 7 device not exist");
}

}  // namespace
}  // namespace vxu::q7100lib::device
