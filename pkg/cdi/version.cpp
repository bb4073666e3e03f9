/*
 * Derives the lowest CDI version that covers a specification's content and checks the declared
 * version against it. One ordered list of known versions serves as the scale: versions are
 * compared by their index in it, never as text. Each `needs` predicate looks for content that came
 * with one version, and they are tried from the newest down.
 */
#include "pkg/cdi/version.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "internal/base/gofmt.h"
#include "pkg/cdi/names.h"

namespace vxu::cdi {
namespace {

// Index of a version in KnownVersions(); npos when unknown.
size_t versionIndex(std::string_view version) {
  const auto& known = KnownVersions();
  // The match is exact, so "0.5" and "v0.5.0" are unknown.
  const auto found = std::find(known.begin(), known.end(), version);
  return found == known.end() ? std::string_view::npos : size_t(found - known.begin());
}

template <typename T, typename Pred>
bool anyOf(const std::vector<T>& items, Pred pred) {
  return std::any_of(items.begin(), items.end(), pred);
}

// True when any container edits of the specification, its own or a device's, satisfy `pred`.
bool anyEdits(const Spec& spec, const std::function<bool(const ContainerEdits&)>& pred) {
  return pred(spec.containerEdits) ||
         anyOf(spec.devices, [&](const Device& d) { return pred(d.containerEdits); });
}

bool needsV040(const Spec& spec) {
  return anyEdits(spec, [](const ContainerEdits& e) {
    return anyOf(e.mounts, [](const Mount& m) { return !m.type.empty(); });
  });
}

bool needsV050(const Spec& spec) {
  return anyOf(spec.devices,
               [](const Device& d) {
                 // The cast matters because `isdigit` is undefined for negative values, which a
                 // plain char holds for non-ASCII bytes on some platforms.
                 return !d.name.empty() && std::isdigit(static_cast<unsigned char>(d.name[0]));
               }) ||
         anyEdits(spec, [](const ContainerEdits& e) {
           return anyOf(e.deviceNodes, [](const DeviceNode& n) { return !n.hostPath.empty(); });
         });
}

// Only a dot in the class counts: "qo.com/kpx.v2" needs 0.6.0, "qo.com/kpx" does not.
bool needsV060(const Spec& spec) {
  return !spec.annotations.empty() ||
         anyOf(spec.devices, [](const Device& d) { return !d.annotations.empty(); }) ||
         ParseKind(spec.kind).class_.find('.') != std::string::npos;
}

bool needsV070(const Spec& spec) {
  // Presence is enough here, so an `intelRdt` with no field set still needs this version.
  return anyEdits(spec, [](const ContainerEdits& e) {
    return e.intelRdt.has_value() || !e.additionalGids.empty();
  });
}

bool needsV110(const Spec& spec) {
  return anyEdits(spec, [](const ContainerEdits& e) {
    // An `intelRdt` with neither schemata nor monitoring falls through to the 0.7.0 rule.
    return !e.netDevices.empty() ||
           (e.intelRdt && (!e.intelRdt->schemata.empty() || e.intelRdt->enableMonitoring));
  });
}

}  // namespace

const std::vector<std::string>& KnownVersions() {
  // A new version must go in at its rank, since the index is the order and the first entry is the
  // fallback for content without special needs. Versions such as 0.8.0 that have no predicate are
  // accepted but never required.
  static const std::vector<std::string> versions{"0.3.0", "0.4.0", "0.5.0", "0.6.0",
                                                 "0.7.0", "0.8.0", "1.0.0", "1.1.0"};
  return versions;
}

bool IsKnownVersion(std::string_view version) {
  return versionIndex(version) != std::string_view::npos;
}

std::string MinimumRequiredVersion(const Spec& spec) {
  // Highest first, so the first requirement met is the answer.
  static const std::vector<std::pair<std::string, bool (*)(const Spec&)>> requirements{
      {"1.1.0", needsV110},
      {"0.7.0", needsV070},
      {"0.6.0", needsV060},
      {"0.5.0", needsV050},
      {"0.4.0", needsV040}};
  // With a device named "0" and additional gids, both 0.7.0 and 0.5.0 apply; 0.7.0 comes first and
  // is returned.
  for (const auto& [version, needs] : requirements) {
    if (needs(spec))
      return version;
  }
  return KnownVersions().front();
}

Result<> ValidateVersion(const Spec& spec) {
  // This has to come before the comparison: an unknown version has index npos, the largest size_t,
  // and would pass as high enough.
  if (!IsKnownVersion(spec.cdiVersion)) {
    return Fail(Errorf("invalid CDI version {}: not one of {}", Quote(spec.cdiVersion),
                       GoList(KnownVersions())));
  }
  const std::string required = MinimumRequiredVersion(spec);
  if (versionIndex(spec.cdiVersion) < versionIndex(required)) {
    return Fail(Errorf("CDI version {} is lower than {}, the version its content requires",
                       spec.cdiVersion, required));
  }
  return {};
}

}  // namespace vxu::cdi
