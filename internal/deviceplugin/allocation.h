// What one container gets for the device IDs the kubelet chose for it: the answer the toolkit's
// runtime needs, in the form a strategy setting chooses. The kubelet is a peer, not trusted
// blindly: every ID is checked against the advertised list before anything is answered.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/deviceplugin/device_list.h"

namespace vxu::deviceplugin {

enum class Strategy {
  // VXU_VISIBLE_DEVICES=<indices>: the shim injects the devices and the tracker reserves them as
  // for any container.
  Envvar,
  // One annotation "<prefix>vxu-device-plugin" naming the CDI devices, for the shim in CDI mode.
  CdiAnnotations,
  // The CDI device names in the CRI's own field, for a runtime that injects CDI devices itself.
  CdiCri,
};

// "envvar", "cdi-annotations" or "cdi-cri".
Result<Strategy> ParseStrategy(std::string_view name);
std::string_view StrategyName(Strategy strategy);

struct AllocationSettings {
  Strategy strategy = Strategy::Envvar;
  // The kind of the CDI names, as `vxu-ctk cdi generate` writes the host's specification.
  std::string cdiKind = "qo.com/kpx";
  std::string annotationPrefix = "cdi.k8s.io/";
};

// The parts of the kubelet's answer for one container that the plugin fills.
struct ContainerAllocation {
  std::map<std::string, std::string> envs;
  std::map<std::string, std::string> annotations;
  std::vector<std::string> cdiDevices;
  bool operator==(const ContainerAllocation&) const = default;
};

// The VXUs behind `ids`, each once, in VXU-index order. Fails, naming them, on IDs that are too
// long, repeated, unknown or unhealthy, or on more IDs than the list advertises.
Result<std::vector<const Vxu*>> RequestedVxus(const DeviceList& devices,
                                              std::span<const std::string> ids);

// The answer for one container's `ids`.
Result<ContainerAllocation> AllocateContainer(const DeviceList& devices,
                                              std::span<const std::string> ids,
                                              const AllocationSettings& settings);

// The CDI name of a VXU: the name by unique id ("kpx-<unique id>") that `vxu-ctk cdi generate`
// gives every device, so that it does not depend on the management tool's numbering. The
// partitions of one device share it: CDI names whole devices.
std::string CdiName(const Vxu& vxu, std::string_view cdiKind);

// The key of the annotation of the cdi-annotations strategy.
inline constexpr std::string_view AnnotationName = "vxu-device-plugin";

// A device ID as a message shows it: quoted, and cut to the kubelet's bound.
std::string ShownId(std::string_view id);

}  // namespace vxu::deviceplugin
