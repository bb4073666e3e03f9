// The CDI mode's injection: named CDI devices taken from the specification files of the host's
// CDI directories, or every device of a specification held in memory.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"
#include "internal/oci/spec.h"
#include "pkg/cdi/spec.h"

namespace vxu::modifier::cdi {

struct ModifierOptions {
  std::shared_ptr<const logger::Logger> logger;  // null: the default logger
  std::vector<std::string> specDirs;
  std::vector<std::string> devices;  // fully qualified names
  std::optional<vxu::cdi::Spec> cdiSpec;
};

// One CDI device as it reaches a container: its qualified name and the host paths of the device
// nodes it brings, its specification's own nodes included.
struct InjectedDevice {
  std::string name;
  std::vector<std::string> nodes;
  bool operator==(const InjectedDevice&) const = default;
};

// A CDI injection that says, before it is applied, which device nodes it brings: the runtime
// reserves the VXUs behind them before anything is written to the bundle.
class Injection : public oci::SpecModifier {
 public:
  // The devices that will be injected; a name that no specification provides has none (applying
  // the injection then fails).
  virtual std::vector<InjectedDevice> InjectedDevices() const = 0;
};

// With a specification: the modifier that applies all of it, whatever devices are named. Else,
// with devices: the modifier that injects them from the specification directories, read once
// when they are first needed. Else no modifier and no error.
Result<std::shared_ptr<const Injection>> New(ModifierOptions options);

}  // namespace vxu::modifier::cdi
