/*
 * Builds a device that combines the edits of the others, adds it to the specification and runs the
 * normaliser over the result. The name is validated in NewMergedDevice, as the constructor does
 * not check it, and a clash with an existing device is settled before anything is changed.
 */
#include "pkg/q7100cdi/transform/merged_device.h"

#include <algorithm>

#include "internal/base/gofmt.h"
#include "pkg/cdi/names.h"
#include "pkg/q7100cdi/transform/simplify.h"

namespace vxu::q7100cdi::transform {
namespace {

cdi::Device mergeDeviceSpecs(const std::string& name, const std::vector<cdi::Device>& devices) {
  cdi::Device merged{.name = name};
  for (const auto& device : devices)
    merged.containerEdits.Append(device.containerEdits);
  return merged;
}

}  // namespace

MergedDevice::MergedDevice(MergedDeviceOptions options)
    : options_(std::move(options)), normalizer_(NewNormalizer()) {}

Result<std::shared_ptr<const MergedDevice>> NewMergedDevice(MergedDeviceOptions options) {
  if (auto valid = cdi::ValidateDeviceName(options.name); !valid) {
    return Fail(Wrapf("invalid device name {}: {}", Quote(options.name), valid.error()));
  }
  return std::make_shared<const MergedDevice>(std::move(options));
}

Result<> MergedDevice::Transform(cdi::Spec* spec) const {
  if (spec == nullptr)
    return {};
  const bool exists = std::ranges::any_of(
      spec->devices, [&](const cdi::Device& device) { return device.name == options_.name; });
  if (exists) {
    if (options_.skipIfExists)
      return {};
    return Fail(Errorf("device {} already exists", Quote(options_.name)));
  }
  // The merged device is complete before it is appended, so it does not include itself.
  spec->devices.push_back(mergeDeviceSpecs(options_.name, spec->devices));
  // Concatenated edits can repeat each other or the common ones; this pass reduces such repeats
  // and sorts the devices again.
  if (auto simplified = normalizer_->Transform(spec); !simplified) {
    return Fail(Errorf("failed to simplify spec after merging device {}: {}", Quote(options_.name),
                       simplified.error()));
  }
  return {};
}

}  // namespace vxu::q7100cdi::transform
