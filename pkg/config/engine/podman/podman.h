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

// Podman reads its packaged file and then this one over it, key by key: a file that holds only
// what is written here changes nothing else for its containers.
class Config : public engine::EngineConfig {
 public:
  explicit Config(File file = {});

  // Registers `name` = [`path`] in section engine.runtimes, and makes `name` the engine's runtime
  // when `setAsDefault`; nothing else of the file changes. The options are not used.
  Result<> AddRuntime(const std::string& name, const std::string& path, bool setAsDefault,
                      const std::vector<nlohmann::json>& options) override;
  // The runtime of section engine, taken out of its TOML quotes.
  std::string DefaultRuntime() const override;
  bool HasRuntime(const std::string& name) const override;
  // The first path of the runtime's list.
  std::string RuntimePath(const std::string& name) const override;
  // Removes `name` from section engine.runtimes (and the section when nothing is left in it), and
  // the engine's runtime when it names `name`, one of its paths or the path older releases
  // installed.
  Result<> RemoveRuntime(const std::string& name) override;
  Result<int64_t> Save(const std::string& path) const override;
  // Text values go into section engine; any other value is reported to the notice sink and not
  // stored.
  Result<> Set(const std::string& key, const nlohmann::json& value) override;

  const File& Document() const { return file_; }
  void SetNoticeSink(engine::NoticeSink notice) { notice_ = std::move(notice); }

 private:
  // The paths the runtime `name` is listed with; empty when it is not listed.
  std::vector<std::string> runtimePaths(const std::string& name) const;

  File file_;
  engine::NoticeSink notice_;
};

Result<std::shared_ptr<Config>> New(const Options& options = {});

}  // namespace vxu::engine::podman
