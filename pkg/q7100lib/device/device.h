// The device library over the management tool: a visitor over the host's devices, in the order
// the tool's indices give, with devices of unwanted models skipped.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "internal/base/error.h"
#include "pkg/q7100smi/q7100smi.h"

namespace vxu::q7100lib::device {

// The library hands out the tool's devices.
using Device = q7100smi::Device;

// Called with the tool's index text and the device; an error stops the visit.
using Visitor = std::function<Result<>(const std::string& index, std::shared_ptr<const Device>)>;

struct Options {
  // Names (GetName) of the devices the visit leaves out.
  std::set<std::string> skippedDevices;
};

class DeviceLib {
 public:
  DeviceLib(std::shared_ptr<const q7100smi::ManagementTool> smi, Options options)
      : smi_(std::move(smi)), options_(std::move(options)) {}

  // Visits the devices in ascending index order; the first failure ends the visit. A visitor may
  // keep the devices it is given: they hold nothing of the library.
  Result<> VisitDevices(const Visitor& visitor) const;

 private:
  std::shared_ptr<const q7100smi::ManagementTool> smi_;
  Options options_;
};

// The library over `smi`.
std::shared_ptr<const DeviceLib> New(std::shared_ptr<const q7100smi::ManagementTool> smi,
                                     Options options = {});

}  // namespace vxu::q7100lib::device
