// The configuration file of one container engine held in memory: what `vxu-ctk runtime configure`
// changes to register a runtime, whatever the engine's file format.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/base/error.h"

namespace vxu::engine {

class EngineConfig {
 public:
  virtual ~EngineConfig() = default;

  // Registers the runtime `name` run from `path`, making it the default when `setAsDefault`.
  // Each of `options` is a JSON object whose meaning is the engine's own.
  virtual Result<> AddRuntime(const std::string& name, const std::string& path, bool setAsDefault,
                              const std::vector<nlohmann::json>& options) = 0;
  // The engine's default runtime, or "" when none is set.
  virtual std::string DefaultRuntime() const = 0;
  // Whether the file registers a runtime called `name`.
  virtual bool HasRuntime(const std::string& name) const = 0;
  // The executable the file names for the runtime `name`; "" when it names none.
  virtual std::string RuntimePath(const std::string& name) const = 0;
  // Removes the runtime `name`, undoing its being the default; a file without it is left as it is.
  virtual Result<> RemoveRuntime(const std::string& name) = 0;
  // Writes the configuration through `Config::Write` to `path` ("" is standard output) and
  // returns the number of bytes written.
  virtual Result<int64_t> Save(const std::string& path) const = 0;
  // Stores `value` under `key` where the engine keeps such settings; fails when the file's
  // structure leaves no place for it.
  virtual Result<> Set(const std::string& key, const nlohmann::json& value) = 0;
};

using EngineConfigPtr = std::shared_ptr<EngineConfig>;

}  // namespace vxu::engine
