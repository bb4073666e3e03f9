#include "internal/deviceplugin/preference.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "internal/deviceplugin/allocation.h"

namespace vxu::deviceplugin {
namespace {

struct Candidate {
  const std::string* id;
  const AdvertisedDevice* device;
  int index;
};

Result<> checkIds(std::span<const std::string> ids, std::size_t bound, std::string_view what) {
  if (ids.size() > bound)
    return Fail(
        Errorf("{} {} IDs, more than the {} this plugin advertises", ids.size(), what, bound));
  for (const auto& id : ids) {
    if (id.size() > MaxDeviceIdLength)
      return Fail(
          Errorf("{} ID longer than {} characters: {}", what, MaxDeviceIdLength, ShownId(id)));
  }
  return {};
}

// The NUMA node to fill from: the one most of the must-include devices are on; otherwise the node
// that can give all `needed` devices with the lowest index; otherwise the node with the most.
// Devices without a node come after those of the chosen node, unless no device has a node.
std::optional<std::int64_t> chosenNode(const std::vector<Candidate>& candidates,
                                       const std::vector<const AdvertisedDevice*>& included,
                                       std::size_t needed) {
  std::map<std::int64_t, std::size_t> includedOn;
  for (const auto* device : included) {
    if (device != nullptr && device->numaNode)
      ++includedOn[*device->numaNode];
  }
  if (!includedOn.empty()) {
    return std::ranges::max_element(includedOn, {}, [](const auto& entry) { return entry.second; })
        ->first;
  }
  std::map<std::int64_t, std::size_t> availableOn;
  for (const auto& candidate : candidates) {
    if (candidate.device->numaNode)
      ++availableOn[*candidate.device->numaNode];
  }
  for (const auto& candidate : candidates) {  // in index order
    const auto node = candidate.device->numaNode;
    if (node && availableOn[*node] >= needed)
      return node;
  }
  std::optional<std::int64_t> most;
  for (const auto& candidate : candidates) {  // a tie goes to the node with the lower index
    const auto node = candidate.device->numaNode;
    if (node && (!most || availableOn[*node] > availableOn[*most]))
      most = node;
  }
  return most;
}

}  // namespace

Result<std::vector<std::string>> PreferredAllocation(const DeviceList& devices,
                                                     std::span<const std::string> available,
                                                     std::span<const std::string> mustInclude,
                                                     std::int64_t size) {
  const std::size_t bound = devices.Advertised().size();
  if (auto checked = checkIds(available, bound, "available"); !checked)
    return Fail(checked.error());
  if (auto checked = checkIds(mustInclude, bound, "must-include"); !checked)
    return Fail(checked.error());
  if (size < 1 || static_cast<std::uint64_t>(size) > available.size())
    return Fail(
        Errorf("allocation size {} is not from 1 to the {} available IDs", size, available.size()));
  const auto wanted = static_cast<std::size_t>(size);

  std::vector<std::string> chosen;
  std::set<std::string, std::less<>> taken;
  std::set<std::size_t> vxusTaken;
  std::vector<const AdvertisedDevice*> included;
  for (const auto& id : mustInclude) {
    if (!taken.insert(id).second)
      continue;
    chosen.push_back(id);
    const auto* device = devices.Find(id);
    included.push_back(device);
    if (device != nullptr)
      vxusTaken.insert(device->vxu);
  }
  if (chosen.size() > wanted)
    return Fail(Errorf("{} must-include IDs for an allocation of {}", chosen.size(), wanted));

  std::vector<Candidate> candidates;
  for (const auto& id : available) {
    const auto* device = devices.Find(id);
    if (device == nullptr || !device->healthy || taken.contains(id))
      continue;
    const auto& index = devices.Vxus()[device->vxu].index;
    if (!index)
      continue;
    taken.insert(id);
    candidates.push_back(Candidate{&id, device, *index});
  }
  std::ranges::sort(candidates, {}, [](const Candidate& candidate) {
    return std::pair(candidate.index, candidate.device->replica);
  });

  const auto node = chosenNode(candidates, included, wanted - chosen.size());
  // Passes from most to least preferred: on the node and a VXU not yet taken, on the node, a VXU
  // not yet taken, anything.
  for (const bool anyNode : {false, true}) {
    for (const bool repeatVxu : {false, true}) {
      for (auto& candidate : candidates) {
        if (chosen.size() == wanted)
          return chosen;
        if (candidate.id == nullptr || (!anyNode && candidate.device->numaNode != node))
          continue;
        if (!repeatVxu && vxusTaken.contains(candidate.device->vxu))
          continue;
        chosen.push_back(*candidate.id);
        vxusTaken.insert(candidate.device->vxu);
        candidate.id = nullptr;
      }
    }
  }
  // Fewer usable IDs than asked for: the rest of the available ones, as given.
  for (const auto& id : available) {
    if (chosen.size() == wanted)
      break;
    if (std::ranges::find(chosen, id) == chosen.end())
      chosen.push_back(id);
  }
  return chosen;
}

}  // namespace vxu::deviceplugin
