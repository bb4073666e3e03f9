/*
 * Turns the device IDs of one container request into the environment variable, annotation or CDI
 * names that the chosen strategy calls for. AllocateContainer first has RequestedVxus check the
 * IDs against the DeviceList and reduce them to distinct VXUs in index order, then formats those.
 * A refused request comes back as an error and fills nothing. The pointers passed between the
 * steps point into the caller's DeviceList, so it must outlive them; the finished allocation holds
 * only strings of its own.
 */
#include "internal/deviceplugin/allocation.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "internal/base/gofmt.h"

namespace vxu::deviceplugin {
namespace {

// Read in both directions, by ParseStrategy and by StrategyName, so a strategy without an entry
// here could not be parsed and would print as "invalid".
constexpr std::pair<Strategy, std::string_view> strategyNames[] = {
    {Strategy::Envvar, "envvar"},
    {Strategy::CdiAnnotations, "cdi-annotations"},
    {Strategy::CdiCri, "cdi-cri"},
};

std::string shownIds(const std::vector<std::string_view>& ids) {
  std::vector<std::string> shown;
  for (const auto id : ids)
    shown.push_back(ShownId(id));
  return GoList(shown);
}

// Dereferences each index unchecked; RequestedVxus guarantees it by counting a VXU without an
// index as unhealthy.
std::string joinedIndices(const std::vector<const Vxu*>& vxus) {
  std::vector<int> indices;
  for (const auto* vxu : vxus)
    indices.push_back(*vxu->index);
  return fmt::format("{}", fmt::join(indices, ","));
}

// The CDI names of the VXUs, each once, in VXU-index order.
std::vector<std::string> cdiNames(const std::vector<const Vxu*>& vxus, std::string_view kind) {
  std::vector<std::string> names;
  for (const auto* vxu : vxus) {
    // Partitions of one device have the same unique id and so the same name: VXUs 0 and 1 of
    // device 0x12c give one entry, placed where the lower index stands.
    std::string name = CdiName(*vxu, kind);
    if (std::ranges::find(names, name) == names.end())
      names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

// The match is exact, case included: "Envvar" is refused.
Result<Strategy> ParseStrategy(std::string_view name) {
  for (const auto& [strategy, text] : strategyNames) {
    if (text == name)
      return strategy;
  }
  return Fail(Errorf("unknown allocation strategy {}: use envvar, cdi-annotations or cdi-cri",
                     Quote(name)));
}

std::string_view StrategyName(Strategy strategy) {
  for (const auto& [known, text] : strategyNames) {
    if (known == strategy)
      return text;
  }
  return "invalid";
}

std::string ShownId(std::string_view id) {
  if (id.size() <= MaxDeviceIdLength)
    return Quote(id);
  // The dots stand outside the quotes, so a cut ID can't be mistaken for one that ends in dots.
  return Quote(id.substr(0, MaxDeviceIdLength)) + "...";
}

std::string CdiName(const Vxu& vxu, std::string_view cdiKind) {
  return fmt::format("{}=kpx-{}", cdiKind, vxu.uniqueId);
}

Result<std::vector<const Vxu*>> RequestedVxus(const DeviceList& devices,
                                              std::span<const std::string> ids) {
  if (ids.empty())
    return Fail(Error("no device IDs in the request"));
  // Checked before the loop, so the work and the length of the error lists are bounded by the size
  // of the advertised list.
  if (ids.size() > devices.Advertised().size()) {
    return Fail(Errorf("request for {} devices, more than the {} this plugin advertises",
                       ids.size(), devices.Advertised().size()));
  }
  // Bad IDs are collected instead of stopping at the first, so that one message names all of its
  // kind. If several kinds occur, the first non-empty list in the order of the checks below
  // decides the error.
  std::vector<std::string_view> tooLong, repeated, unknown, unhealthy;
  std::set<std::string_view> seen;
  std::vector<std::size_t> positions;
  for (const auto& id : ids) {
    if (id.size() > MaxDeviceIdLength) {
      tooLong.push_back(id);
      continue;
    }
    if (!seen.insert(id).second) {
      repeated.push_back(id);
      continue;
    }
    const auto* device = devices.Find(id);
    // A VXU that has left the host has no index and is refused here even if marked healthy, which
    // makes the dereferences in the sort and in joinedIndices valid.
    if (device == nullptr) {
      unknown.push_back(id);
    } else if (!device->healthy || !devices.Vxus()[device->vxu].index) {
      // Different replicas may lead to the same VXU: "0x12c-1::0" and "0x12c-1::1" add one
      // position.
      unhealthy.push_back(id);
    } else if (std::ranges::find(positions, device->vxu) == positions.end()) {
      positions.push_back(device->vxu);
    }
  }
  if (!tooLong.empty())
    return Fail(
        Errorf("device IDs longer than {} characters: {}", MaxDeviceIdLength, shownIds(tooLong)));
  if (!repeated.empty())
    return Fail(Errorf("device IDs requested more than once: {}", shownIds(repeated)));
  if (!unknown.empty())
    return Fail(Errorf("unknown device IDs: {}", shownIds(unknown)));
  if (!unhealthy.empty())
    return Fail(Errorf("unhealthy device IDs: {}", shownIds(unhealthy)));
  std::vector<const Vxu*> vxus;
  for (const auto position : positions)
    vxus.push_back(&devices.Vxus()[position]);
  std::ranges::sort(vxus, {}, [](const Vxu* vxu) { return *vxu->index; });
  return vxus;
}

Result<ContainerAllocation> AllocateContainer(const DeviceList& devices,
                                              std::span<const std::string> ids,
                                              const AllocationSettings& settings) {
  auto vxus = RequestedVxus(devices, ids);
  if (!vxus)
    return Fail(vxus.error());
  ContainerAllocation allocation;
  switch (settings.strategy) {
    case Strategy::Envvar:
      allocation.envs.emplace("VXU_VISIBLE_DEVICES", joinedIndices(*vxus));
      break;
    case Strategy::CdiAnnotations:
      allocation.annotations.emplace(
          fmt::format("{}{}", settings.annotationPrefix, AnnotationName),
          fmt::format("{}", fmt::join(cdiNames(*vxus, settings.cdiKind), ",")));
      break;
    case Strategy::CdiCri:
      allocation.cdiDevices = cdiNames(*vxus, settings.cdiKind);
      break;
  }
  return allocation;
}

}  // namespace vxu::deviceplugin
