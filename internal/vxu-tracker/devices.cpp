#include "internal/vxu-tracker/devices.h"

#include <algorithm>
#include <cctype>

#include "internal/vxu-tracker/output.h"

namespace vxu::vxutracker {
namespace {

std::string stateUUID(std::string_view uniqueIdKey) {
  if (uniqueIdKey.starts_with("0x") || uniqueIdKey.starts_with("0X"))
    uniqueIdKey.remove_prefix(2);
  std::string uuid = "0x";
  for (const char c : uniqueIdKey)
    uuid += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return uuid;
}

std::map<int, std::string> uuidsByIndex(const deviceSource& devices) {
  std::map<int, std::string> uuids;
  // Without the map the devices are still tracked, only without their unique ids.
  const auto uniqueIds = devices.uniqueIdToIndices();
  if (!uniqueIds)
    return uuids;
  for (const auto& [key, indices] : *uniqueIds) {
    for (const int index : indices)
      uuids[index] = stateUUID(key);
  }
  return uuids;
}

bool sameDevice(const qovxu::DeviceInfo& a, const qovxu::DeviceInfo& b) {
  return a.DrmDevices == b.DrmDevices && a.PartitionType == b.PartitionType;
}

}  // namespace

Result<> initializeVXUTrackerFrom(const deviceSource& devices,
                                  const std::function<Result<>(const vxu_tracker_data_t&)>& write) {
  const auto vxus = devices.vxus();
  if (!vxus)
    return Fail(Errorf("Failed to get QO VXUs info, Error: {}", vxus.error()));
  const auto uuids = uuidsByIndex(devices);
  vxu_tracker_data_t data;
  for (int index = 0; index < static_cast<int>(vxus->size()); ++index) {
    const qovxu::DeviceInfo& info = (*vxus)[index];
    const auto uuid = uuids.find(index);
    data.VXUsInfo[index] = info;
    data.VXUsStatus[index] = vxu_status_t{.UUID = uuid == uuids.end() ? "" : uuid->second,
                                          .PartitionType = info.PartitionType};
  }
  return write(data);
}

Result<bool> validateVXUsInfoFrom(const deviceSource& devices,
                                  const std::map<int, qovxu::DeviceInfo>& recorded) {
  const auto vxus = devices.vxus();
  if (!vxus)
    return Fail(Errorf("Failed to get QO VXUs info, Error: {}", vxus.error()));
  bool same = vxus->size() == recorded.size();
  for (int index = 0; same && index < static_cast<int>(vxus->size()); ++index) {
    const auto entry = recorded.find(index);
    same = entry != recorded.end() && sameDevice(entry->second, (*vxus)[index]);
  }
  if (!same)
    printOut("VXUs info is invalid. Please reset VXU Tracker.\n");
  return same;
}

}  // namespace vxu::vxutracker
