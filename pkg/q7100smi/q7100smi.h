// The maker's management tool `qo-smi` as the source of the host's device list: the tool is found,
// run once, and its report (names, PCI bus addresses, unique ids, serial numbers) answers every
// later query.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"
#include "pkg/q7100smi/command.h"

namespace vxu::q7100smi {

class Device {
 public:
  virtual ~Device() = default;
  virtual std::string GetName() const = 0;
  virtual std::string GetPCIBusID() const = 0;
  virtual std::string GetUUID() const = 0;
};

// One device as the tool reported it; a field the tool did not report is empty.
struct DeviceInfo : Device {
  std::string uniqueId;
  std::string pciBusId;
  std::string serialNumber;
  std::string cardSeries;
  std::string cardVendor;

  // The card series, a blank and the card vendor, even when either is empty.
  std::string GetName() const override { return cardSeries + " " + cardVendor; }
  std::string GetPCIBusID() const override { return pciBusId; }
  std::string GetUUID() const override { return uniqueId; }
};

// Device indices as the tool prints them, kept in ascending numeric order.
struct IndexOrder {
  bool operator()(std::string_view a, std::string_view b) const;
};
using Devices = std::map<std::string, DeviceInfo, IndexOrder>;

// The tool's answers about the host's devices: the tool itself (SmiCommand), or a test's own.
class ManagementTool {
 public:
  virtual ~ManagementTool() = default;
  virtual int DeviceGetCount() const = 0;
  // Fails with "<index> device not exist" for an index the tool did not report (kept as
  // written: callers' logs and scripts match this text).
  virtual Result<std::shared_ptr<const Device>> DeviceGetHandleByIndex(
      const std::string& index) const = 0;
  // In ascending numeric order. (The name's spelling is the system's own.)
  virtual std::vector<std::string> DeviceGetIndexs() const = 0;
  // The tool's path can still be examined; logs the error when it cannot.
  virtual bool IsValid() const = 0;
};

// Finds the tool (first in /usr/local/tarvex/bin and /opt/tarvex/bin, then on the executable
// search path), checks that it is an executable file and runs it once.
Result<std::shared_ptr<const ManagementTool>> NewSmiCommand(
    std::shared_ptr<const logger::Logger> logger);

// The same for a tool already found at `path`, run by `command`; the seam for callers that run
// the tool their own way.
Result<std::shared_ptr<const ManagementTool>> NewSmiCommand(
    std::shared_ptr<const logger::Logger> logger, const std::string& path, CommandRunner command);

}  // namespace vxu::q7100smi
