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

MergedDeviceOption WithName(std::string name) {
  return [name = std::move(name)](mergedDevice& device) { device.name = name; };
}

MergedDeviceOption WithSkipIfExists(bool skip) {
  return [skip](mergedDevice& device) { device.skipIfExists = skip; };
}

Result<std::shared_ptr<const mergedDevice>> NewMergedDevice(
    const std::vector<MergedDeviceOption>& opts) {
  auto device = std::make_shared<mergedDevice>();
  for (const auto& opt : opts)
    opt(*device);
  if (device->name.empty())
    device->name = "all";
  device->simplifier = std::make_shared<merged>(std::vector<TransformerPtr>{
      std::make_shared<dedupe>(), std::make_shared<simplify>(), std::make_shared<sorter>()});
  if (auto valid = cdi::ValidateDeviceName(device->name); !valid) {
    return Fail(Wrapf("invalid device name {}: {}", Quote(device->name), valid.error()));
  }
  return std::shared_ptr<const mergedDevice>(std::move(device));
}

Result<> mergedDevice::Transform(cdi::Spec* spec) const {
  if (spec == nullptr)
    return {};
  const bool exists = std::ranges::any_of(
      spec->devices, [&](const cdi::Device& device) { return device.name == name; });
  if (exists) {
    if (skipIfExists)
      return {};
    return Fail(Errorf("device {} already exists", Quote(name)));
  }
  spec->devices.push_back(mergeDeviceSpecs(name, spec->devices));
  if (auto simplified = simplifier->Transform(spec); !simplified) {
    return Fail(Errorf("failed to simplify spec after merging device {}: {}", Quote(name),
                       simplified.error()));
  }
  return {};
}

}  // namespace vxu::q7100cdi::transform
