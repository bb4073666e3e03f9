/*
 * Turns an enumeration of the host into the device list, one entry per device that has a unique
 * id. The enumeration's unique-id map is first inverted into a place per index, which gives each
 * device its ID; NUMA node, health and exclusivity are then filled in. Once NUMA nodes have been
 * shared within a unique id, devices of the previous list that are absent now are appended as
 * unhealthy. Feeding each result into the next call as the previous list is what keeps a lost
 * device listed.
 */
#include "internal/deviceplugin/host_vxus.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>

#include "internal/base/strings.h"

namespace vxu::deviceplugin {
namespace {

// The VXU's place among the devices of its unique id.
struct UniqueIdPlace {
  std::string uniqueId;
  int partition = 0;
  int partitions = 1;
};

// By VXU index; the map holds every unique id twice, with and without "0x".
std::vector<std::optional<UniqueIdPlace>> uniqueIdPlaces(const qovxu::Enumeration& found) {
  // An index that no key refers to stays empty, which later leaves that device out. Indices {0, 1}
  // under "0x12c" make index 0 partition 0 of 2 and index 1 partition 1 of 2.
  std::vector<std::optional<UniqueIdPlace>> places(found.Devices.size());
  for (const auto& [key, indices] : found.UniqueIds) {
    if (!key.starts_with("0x"))
      continue;
    for (std::size_t k = 0; k < indices.size(); ++k) {
      const int index = indices[k];
      if (index >= 0 && static_cast<std::size_t>(index) < places.size())
        places[index] = UniqueIdPlace{key, static_cast<int>(k), static_cast<int>(indices.size())};
    }
  }
  return places;
}

// The kernel's "numa_node" of a device directory: -1 (or no file) when the host has no NUMA.
std::optional<std::int64_t> numaNodeOf(const qovxu::FileSystem& fs, const std::string& dir) {
  auto text = fs.ReadFile(dir + "/numa_node");
  if (!text)
    return std::nullopt;
  const std::string_view digits = TrimSpace(*text);
  std::int64_t node = -1;
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), node);
  // The whole trimmed text must be a number from 0 up: "1" gives node 1, while "-1", "1x" and an
  // empty file give none.
  if (err != std::errc() || end != digits.data() + digits.size() || node < 0)
    return std::nullopt;
  return node;
}

// A partition's own directory is a platform device without NUMA information: it is on the node
// of its PCI device, the member of its unique id's group that has one.
void shareNumaNodesWithinDevices(std::vector<Vxu>& vxus) {
  for (auto& vxu : vxus) {
    if (vxu.numaNode)
      continue;
    const auto sibling = std::ranges::find_if(vxus, [&](const Vxu& other) {
      return other.uniqueId == vxu.uniqueId && other.numaNode.has_value();
    });
    if (sibling != vxus.end())
      vxu.numaNode = sibling->numaNode;
  }
}

}  // namespace

bool HostView::IsCharacterDevice(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

std::vector<Vxu> HostVxus(const qovxu::Enumeration& found, const HostView& host,
                          const TrackerSharing& sharing, const std::vector<Vxu>& previous,
                          const Warn& warn) {
  std::vector<Vxu> vxus;
  const auto places = uniqueIdPlaces(found);
  for (std::size_t i = 0; i < found.Devices.size(); ++i) {
    const auto& device = found.Devices[i];
    if (!places[i]) {
      warn(fmt::format("VXU {} ({}) has no unique id in the KFD topology and is not advertised", i,
                       fmt::join(device.DrmDevices, ", ")));
      continue;
    }
    const int index = static_cast<int>(i);
    Vxu vxu{.id = VxuId(places[i]->uniqueId, places[i]->partition, places[i]->partitions),
            .uniqueId = places[i]->uniqueId,
            .index = index,
            .nodes = device.DrmDevices,
            .exclusive = sharing.Exclusive(index, places[i]->uniqueId)};
    if (i < found.Directories.size())
      vxu.numaNode = numaNodeOf(*host.fs, found.Directories[i]);
    vxu.healthy = std::ranges::all_of(vxu.nodes, host.isCharDevice);
    vxus.push_back(std::move(vxu));
  }
  // Runs before lost devices are appended, so only devices present now lend or borrow a node.
  shareNumaNodesWithinDevices(vxus);

  std::set<std::string, std::less<>> present;
  for (const auto& vxu : vxus)
    present.insert(vxu.id);
  for (const auto& gone : previous) {
    if (present.contains(gone.id))
      continue;
    Vxu kept = gone;
    kept.index.reset();
    kept.healthy = false;
    // Recording the ID here keeps a duplicate in the previous list from being added twice.
    present.insert(kept.id);
    vxus.push_back(std::move(kept));
  }
  return vxus;
}

std::vector<Vxu> ReadHostVxus(const HostView& host, const TrackerSharing& sharing,
                              const std::vector<Vxu>& previous, const Warn& warn) {
  auto found = qovxu::EnumerateWithFS(host.fs);
  if (!found) {
    warn(fmt::format("failed to enumerate the host's VXUs: {}", found.error()));
    // An empty enumeration makes every previous device count as lost, so the list keeps them as
    // unhealthy instead of dropping them.
    return HostVxus(qovxu::Enumeration{}, host, sharing, previous, warn);
  }
  return HostVxus(*found, host, sharing, previous, warn);
}

}  // namespace vxu::deviceplugin
