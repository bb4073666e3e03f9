// The device library over the management tool: a visitor over the host's devices, in the order
// the tool's indices give, with devices of unwanted models skipped.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "pkg/q7100smi/q7100smi.h"

namespace vxu::q7100lib::device {

// The library hands out the tool's devices.
using Device = q7100smi::Device;

// Names of the partitioned-device model shared with other device libraries; no device of this
// system is ever partitioned that way, so nothing here produces one.
using Identifier = std::string;
struct MigProfileInfo {
  int C = 0;
  int G = 0;
  int GB = 0;
  std::vector<std::string> Attributes;
  int GIProfileID = 0;
  int CIProfileID = 0;
  int CIEngProfileID = 0;
};
class MigProfile {
 public:
  virtual ~MigProfile() = default;
  virtual MigProfileInfo GetInfo() const = 0;
};
class MigDevice {
 public:
  virtual ~MigDevice() = default;
  virtual std::string GetUUID() const = 0;
};

// Called with the tool's index text and the device; an error stops the visit.
using Visitor = std::function<Result<>(const std::string& index, std::shared_ptr<const Device>)>;

class Interface {
 public:
  virtual ~Interface() = default;
  // Visits the devices in ascending index order; the first failure ends the visit.
  virtual Result<> VisitDevices(const Visitor& visitor) const = 0;
};

class devicelib;
using Option = std::function<void(devicelib&)>;

class devicelib : public Interface {
 public:
  explicit devicelib(std::shared_ptr<const q7100smi::Interface> smi)
      : q7100smicmd(std::move(smi)) {}
  Result<> VisitDevices(const Visitor& visitor) const override;

  std::shared_ptr<const q7100smi::Interface> q7100smicmd;
  // Names (GetName) of the devices the visit leaves out; none unless an option sets some.
  std::set<std::string> skippedDevices;
};

// The library over `smi`; no option is defined yet, callers pass none.
std::shared_ptr<const Interface> New(std::shared_ptr<const q7100smi::Interface> smi,
                                     const std::vector<Option>& opts = {});

}  // namespace vxu::q7100lib::device
