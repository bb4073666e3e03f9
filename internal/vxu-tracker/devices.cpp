#include "internal/vxu-tracker/devices.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace vxu::vxutracker {
namespace {

// Gives one spelling whatever the input's: "ab12", "0xab12" and "0XAB12" all become "0xAB12".
std::string stateUUID(std::string_view uniqueIdKey) {
  if (uniqueIdKey.starts_with("0x") || uniqueIdKey.starts_with("0X"))
    uniqueIdKey.remove_prefix(2);
  std::string uuid = "0x";
  for (const char c : uniqueIdKey)
    uuid += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return uuid;
}

// Turns the map around, from id to indices into index to id. If two ids claim one index, the one
// visited later wins.
std::map<int, std::string> uuidsByIndex(const Result<UniqueIdIndexMap>& uniqueIds) {
  std::map<int, std::string> uuids;
  // Without the map the devices are still tracked, only without their unique ids.
  if (!uniqueIds)
    return uuids;
  for (const auto& [key, indices] : *uniqueIds) {
    for (const int index : indices)
      uuids[index] = stateUUID(key);
  }
  return uuids;
}

// Differences in other fields do not make a recorded state invalid.
bool sameDevice(const qovxu::DeviceInfo& a, const qovxu::DeviceInfo& b) {
  return a.DrmDevices == b.DrmDevices && a.PartitionType == b.PartitionType;
}

}  // namespace

HeldIndices IndicesHolding(const std::vector<qovxu::DeviceInfo>& vxus,
                           const std::vector<DeviceNodes>& devices) {
  std::set<int> indices;
  HeldIndices held;
  for (const auto& device : devices) {
    bool found = false;
    for (int index = 0; index < static_cast<int>(vxus.size()); ++index) {
      const auto& owned = vxus[index].DrmDevices;
      const bool ownsANode = std::ranges::any_of(device.drmNodes, [&](const std::string& node) {
        return std::ranges::find(owned, node) != owned.end();
      });
      if (ownsANode) {
        indices.insert(index);
        found = true;
      }
    }
    if (!found)
      held.untracked.push_back(device.busID);
  }
  held.indices.assign(indices.begin(), indices.end());
  return held;
}

Result<HeldIndices> DeviceSnapshot::IndicesOf(const std::vector<DeviceNodes>& devices) const {
  if (devices.empty())
    return HeldIndices{};
  const auto& enumerated = Read();
  if (!enumerated)
    // Kept as written (capitals and ", Error:"), as the list parser says it.
    return Fail(Errorf("Failed to get VXU info, Error: {}", enumerated.error()));
  return IndicesHolding(enumerated->vxus, devices);
}

Result<TrackerState> FreshState(const DeviceSnapshot& devices) {
  const auto& enumerated = devices.Read();
  if (!enumerated)
    return Fail(Errorf("Failed to get QO VXUs info, Error: {}", enumerated.error()));
  const auto& vxus = enumerated->vxus;
  const auto uuids = uuidsByIndex(enumerated->uniqueIds);
  TrackerState data;
  for (int index = 0; index < static_cast<int>(vxus.size()); ++index) {
    const qovxu::DeviceInfo& info = vxus[index];
    const auto uuid = uuids.find(index);
    data.VXUsInfo[index] = info;
    data.VXUsStatus[index] = DeviceStatus{.UUID = uuid == uuids.end() ? "" : uuid->second,
                                          .PartitionType = info.PartitionType};
  }
  return data;
}

Result<bool> ValidateVXUsInfoFrom(const DeviceSnapshot& devices,
                                  const std::map<int, qovxu::DeviceInfo>& recorded,
                                  const MessageSink& sink) {
  const auto& enumerated = devices.Read();
  if (!enumerated)
    return Fail(Errorf("Failed to get QO VXUs info, Error: {}", enumerated.error()));
  const auto* vxus = &enumerated->vxus;
  bool same = vxus->size() == recorded.size();
  for (int index = 0; same && index < static_cast<int>(vxus->size()); ++index) {
    const auto entry = recorded.find(index);
    same = entry != recorded.end() && sameDevice(entry->second, (*vxus)[index]);
  }
  if (!same)
    Say(sink, "VXUs info is invalid. Please reset VXU Tracker.\n");
  return same;
}

}  // namespace vxu::vxutracker
