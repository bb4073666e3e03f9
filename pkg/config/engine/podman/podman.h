// Podman's containers.conf, edited as an INI document so that everything the file holds besides
// the keys changed here is written back as it was. Podman reads the file as TOML, so every value
// written here is TOML text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "pkg/config/engine/engine.h"
#include "pkg/config/engine/options.h"
#include "pkg/config/engine/podman/ini.h"

namespace vxu::engine::podman {

// The runtime Podman is pointed at when ours is made its default.
inline constexpr const char* defaultRuntimePath = "/usr/bin/vxu-container-runtime";

class Config : public engine::EngineConfig {
 public:
  explicit Config(File file = {});

  // A file that names no runtime first gains Podman's base settings. Only `setAsDefault` is
  // used: it points the engine's runtime at `defaultRuntimePath`.
  Result<> AddRuntime(const std::string& name, const std::string& path, bool setAsDefault,
                      const std::vector<nlohmann::json>& options) override;
  // The runtime of section engine, taken out of its TOML quotes.
  std::string DefaultRuntime() const override;
  // Drops the section engine.runtimes once the engine names a runtime; `name` is not used.
  Result<> RemoveRuntime(const std::string& name) override;
  Result<int64_t> Save(const std::string& path) const override;
  // Text values go into section engine; any other value is reported to the notice sink and not
  // stored.
  Result<> Set(const std::string& key, const nlohmann::json& value) override;

  const File& Document() const { return file_; }
  void SetNoticeSink(engine::NoticeSink notice) { notice_ = std::move(notice); }

 private:
  void addBaseSettings();

  File file_;
  engine::NoticeSink notice_;
};

// Keys without a value are allowed, and quotes around values are kept.
inline constexpr LoadOptions loadOptions{.AllowBooleanKeys = true, .PreserveSurroundedQuote = true};

Result<std::shared_ptr<Config>> New(const Options& options = {});

}  // namespace vxu::engine::podman
