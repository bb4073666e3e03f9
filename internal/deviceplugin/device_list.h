// The VXUs of the host as the plugin advertises them to the kubelet: one device ID per VXU that
// stays the same across reboots and restarts (it is made of the VXU's unique id, never of its
// index), several IDs per shared VXU so that the scheduler can place several containers on it,
// and the NUMA node and health of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace vxu::deviceplugin {

// The kubelet's bound on a device ID.
inline constexpr std::size_t MaxDeviceIdLength = 63;
// Bounds of the replicas setting: enough containers per VXU for any sharing, few enough that a
// host of 64 VXUs stays a list of a few thousand IDs.
inline constexpr int MinReplicas = 1;
inline constexpr int MaxReplicas = 64;

// The separator of a shared VXU's ID and the number of one of its replicas.
inline constexpr std::string_view ReplicaSeparator = "::";

// One VXU of the host.
struct Vxu {
  std::string id;        // stable: see VxuId
  std::string uniqueId;  // "0x" and the unique id in lower-case hexadecimal
  // Its position in the host's enumeration now: what the runtime shim and the tracker name it by.
  // Absent for a VXU that was seen before and has left the enumeration.
  std::optional<int> index;
  std::vector<std::string> nodes;  // its device nodes ("/dev/dri/card0", ...)
  std::optional<std::int64_t> numaNode;
  bool exclusive = false;  // the tracker gives it to one container at a time
  bool healthy = false;
  bool operator==(const Vxu&) const = default;
};

// The ID of the VXU with the unique id `uniqueId` ("0x5a17e0c09e3779b1"): the unique id itself
// for a whole device, and the unique id, "-" and the partition's number (from 0, in the order of
// the partitions' render nodes) for one of the `partitions` partitions of a device.
std::string VxuId(std::string_view uniqueId, int partition, int partitions);

// One ID in the list given to the kubelet.
struct AdvertisedDevice {
  std::string id;
  bool healthy = false;
  std::optional<std::int64_t> numaNode;
  std::size_t vxu = 0;  // position in DeviceList::Vxus
  int replica = 0;      // 0 for the only ID of a VXU
  bool operator==(const AdvertisedDevice&) const = default;
};

// The advertised IDs of a set of VXUs: an exclusive VXU once, by its ID; a shared one by
// `replicas` IDs "<id>::<n>" (n from 0), or once by its ID when replicas is 1.
class DeviceList {
 public:
  DeviceList() = default;
  DeviceList(std::vector<Vxu> vxus, int replicas);

  const std::vector<Vxu>& Vxus() const { return vxus_; }
  const std::vector<AdvertisedDevice>& Advertised() const { return advertised_; }
  // The advertised device of an ID; null for an ID this list does not hold.
  const AdvertisedDevice* Find(std::string_view id) const;

  bool operator==(const DeviceList& other) const { return advertised_ == other.advertised_; }

 private:
  std::vector<Vxu> vxus_;
  std::vector<AdvertisedDevice> advertised_;
  std::map<std::string, std::size_t, std::less<>> byId_;
};

// The replicas setting, checked: an integer from MinReplicas to MaxReplicas.
Result<int> CheckReplicas(std::int64_t replicas);

}  // namespace vxu::deviceplugin
