// Device lists as administrators give them to the tracker commands and as the runtime passes a
// container's VXU_VISIBLE_DEVICES to the tracker: whatever the text, the valid indices are those
// of existing devices in ascending order, and the result stays small however wide a range is.
#include <algorithm>

#include "fuzz/check.h"
#include "internal/vxu-tracker/vxu_list.h"

using vxu::fuzz::Require;
namespace tracker = vxu::vxutracker;

namespace {

constexpr int deviceCount = 4;

// Four devices: one PCI device with two partitions, and two PCI devices.
tracker::DeviceSource fourDevices() {
  return []() -> vxu::Result<tracker::EnumeratedDevices> {
    return tracker::EnumeratedDevices{
        .vxus = std::vector<vxu::qovxu::DeviceInfo>(deviceCount),
        .uniqueIds = tracker::UniqueIdIndexMap{
            {"0x12c", {0, 1}}, {"12c", {0, 1}}, {"0x12d", {2}}, {"0xabcdef0123", {3}}}};
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = tracker::ParseVXUsListFrom(fourDevices(), text);
  Require(parsed.has_value(), "the devices can be listed");
  Require(std::ranges::is_sorted(parsed->valid), "valid indices ascend");
  Require(std::ranges::all_of(parsed->valid, [](int i) { return i >= 0 && i < deviceCount; }),
          "valid indices name existing devices");
  const size_t items = static_cast<size_t>(std::ranges::count(text, ',')) + 1;
  Require(parsed->valid.size() <= items * deviceCount, "an item adds at most every device");
  Require(parsed->invalidItems.size() <= items * (tracker::MaxReportedRangeMembers + 1),
          "an item reports a bounded number of invalid members");
  Require(parsed->invalidRanges.size() <= items, "an item is at most one invalid range");
  return 0;
}
