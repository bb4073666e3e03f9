// What a container needs from the host for one purpose: device nodes, mounts, OCI hooks and
// supplementary group IDs. The runtime and the CDI generator assemble discoverers; container edits
// are made from what they report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"

namespace vxu::discover {

struct Device {
  std::string HostPath;  // the node on the host
  std::string Path;      // where the node appears in the container
  bool operator==(const Device&) const = default;
};

struct Mount {
  std::string HostPath;
  std::string Path;
  std::vector<std::string> Options;
  bool operator==(const Mount&) const = default;
};

struct Hook {
  std::string Lifecycle;          // the OCI hook point, e.g. "createContainer", "poststop"
  std::string Path;               // the executable the container runtime runs
  std::vector<std::string> Args;  // its whole argument vector, argument 0 included
  bool operator==(const Hook&) const = default;
};

// Each operation returns a list; an empty list without an error means "nothing".
class Discover {
 public:
  virtual ~Discover() = default;
  virtual Result<std::vector<uint32_t>> AdditionalGIDs() const = 0;
  virtual Result<std::vector<Device>> Devices() const = 0;
  virtual Result<std::vector<Hook>> Hooks() const = 0;
  virtual Result<std::vector<Mount>> Mounts() const = 0;
};

using DiscoverPtr = std::shared_ptr<const Discover>;

// Discovers nothing; concrete discoverers derive from it for the operations they do not support.
class None : public Discover {
 public:
  Result<std::vector<uint32_t>> AdditionalGIDs() const override { return {}; }
  Result<std::vector<Device>> Devices() const override { return {}; }
  Result<std::vector<Hook>> Hooks() const override { return {}; }
  Result<std::vector<Mount>> Mounts() const override { return {}; }
};

}  // namespace vxu::discover
