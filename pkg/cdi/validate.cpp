/*
 * Decides whether a parsed spec is acceptable, stopping at the first problem. Version and kind
 * come first, then each device with its name and edits, then the edits shared by all devices.
 */
#include "pkg/cdi/validate.h"

#include <set>

#include "internal/base/gofmt.h"
#include "pkg/cdi/names.h"
#include "pkg/cdi/version.h"

namespace vxu::cdi {
namespace {

Result<> validateDevice(const Device& device) {
  // The name is checked before the lambda that quotes it, so a bad name is reported without the
  // "invalid device" prefix.
  if (auto valid = ValidateDeviceName(device.name); !valid)
    return Fail(valid.error());
  auto invalid = [&](const auto& why) {
    // Kept as written: scripts and the end-to-end tests match "invalid device \"NAME\": ...".
    return Fail(Errorf("invalid device {}: {}", Quote(device.name), why));
  };
  if (device.containerEdits.IsEmpty())
    return invalid("no container edits");
  if (auto valid = device.containerEdits.Validate(); !valid)
    return invalid(valid.error());
  return {};
}

}  // namespace

Result<> ValidateSpec(const Spec& spec) {
  if (auto valid = ValidateVersion(spec); !valid)
    return Fail(valid.error());
  if (auto valid = ValidateKind(spec.kind); !valid)
    return Fail(valid.error());
  if (spec.devices.empty())
    return Fail(Error("invalid CDI spec: no devices"));
  // Views into the spec's own strings, which stay unchanged during the call.
  std::set<std::string_view> names;
  for (const Device& device : spec.devices) {
    if (auto valid = validateDevice(device); !valid)
      return Fail(valid.error());
    if (!names.insert(device.name).second) {
      return Fail(Errorf("invalid CDI spec: device {} defined more than once", Quote(device.name)));
    }
  }
  // Unlike a device's edits, these may be empty.
  if (auto valid = spec.containerEdits.Validate(); !valid) {
    return Fail(Errorf("invalid spec-level container edits: {}", valid.error()));
  }
  return {};
}

}  // namespace vxu::cdi
