/*
 * Expands the host's VXUs into the flat list of advertised IDs and an index from ID to position in
 * that list. Each entry refers back to its VXU by position, so a lookup goes from ID to entry to
 * VXU.
 */
#include "internal/deviceplugin/device_list.h"

#include <fmt/format.h>

namespace vxu::deviceplugin {

std::string VxuId(std::string_view uniqueId, int partition, int partitions) {
  if (partitions <= 1)
    return std::string(uniqueId);
  return fmt::format("{}-{}", uniqueId, partition);
}

DeviceList::DeviceList(std::vector<Vxu> vxus, int replicas) : vxus_(std::move(vxus)) {
  for (std::size_t i = 0; i < vxus_.size(); ++i) {
    const Vxu& vxu = vxus_[i];
    // With 3 replicas a shared "0xb" becomes "0xb::0" to "0xb::2", while an exclusive "0xa" stays
    // "0xa".
    const int copies = vxu.exclusive ? 1 : replicas;
    for (int replica = 0; replica < copies; ++replica) {
      std::string id =
          copies == 1 ? vxu.id : fmt::format("{}{}{}", vxu.id, ReplicaSeparator, replica);
      // Must come before the push_back: the current size is the position the new entry will get,
      // and the id is moved away there.
      byId_.emplace(id, advertised_.size());
      advertised_.push_back(AdvertisedDevice{.id = std::move(id),
                                             .healthy = vxu.healthy,
                                             .numaNode = vxu.numaNode,
                                             .vxu = i,
                                             .replica = replica});
    }
  }
}

// The pointer leads into this list and is valid only as long as the list lives unchanged.
const AdvertisedDevice* DeviceList::Find(std::string_view id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : &advertised_[found->second];
}

Result<int> CheckReplicas(std::int64_t replicas) {
  // Compared in 64 bits before narrowing; 1 << 40 cast to int first would lose its high bits.
  if (replicas < MinReplicas || replicas > MaxReplicas) {
    return Fail(
        Errorf("replicas must be from {} to {}, not {}", MinReplicas, MaxReplicas, replicas));
  }
  return static_cast<int>(replicas);
}

}  // namespace vxu::deviceplugin
