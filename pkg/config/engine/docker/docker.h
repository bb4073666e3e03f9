// Docker's daemon configuration (daemon.json): the whole top-level JSON object, of which only the
// runtimes, the default runtime and the settings given to `Set` are changed; every other member is
// written back with its value.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "pkg/config/engine/engine.h"
#include "pkg/config/engine/options.h"

namespace vxu::engine::docker {

class Config : public engine::EngineConfig {
 public:
  // `members` is the daemon file's top-level object.
  explicit Config(nlohmann::json members = nlohmann::json::object());

  // Registers {"path": path, "args": []} under "runtimes"; the options are not used.
  Result<> AddRuntime(const std::string& name, const std::string& path, bool setAsDefault,
                      const std::vector<nlohmann::json>& options) override;
  std::string DefaultRuntime() const override;
  bool HasRuntime(const std::string& name) const override;
  // The runtime's "path".
  std::string RuntimePath(const std::string& name) const override;
  // The default runtime falls back to "runc" when it was `name`.
  Result<> RemoveRuntime(const std::string& name) override;
  // Four blanks per level, members sorted by key, "<", ">" and "&" escaped as Docker writes them.
  Result<int64_t> Save(const std::string& path) const override;
  Result<> Set(const std::string& key, const nlohmann::json& value) override;

  const nlohmann::json& Members() const { return members_; }

 private:
  const nlohmann::json* runtime(const std::string& name) const;

  nlohmann::json members_;
};

Result<std::shared_ptr<Config>> New(const Options& options = {});

}  // namespace vxu::engine::docker
