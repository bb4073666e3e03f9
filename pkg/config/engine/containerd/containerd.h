// containerd's configuration file as a TOML tree, in its two layouts: version 2, whose CRI plugin
// table is "io.containerd.grpc.v1.cri", and the older version 1, whose table is "cri". A runtime
// registered here is a runtime of the CRI plugin, copied from the runc runtime when there is one.
#pragma once

#include <toml++/toml.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/tomltree/node.h"
#include "pkg/config/engine/engine.h"
#include "pkg/config/engine/options.h"
#include "pkg/config/engine/toml.h"

namespace vxu::engine::containerd {

// The version 2 layout.
class Config : public engine::EngineConfig {
 public:
  // `layout` holds the comments and key order that the saved file keeps.
  Config(toml::table tree, std::string runtimeType, tomltree::Node layout = {});

  // Each option is a JSON object merged into the new runtime's table.
  Result<> AddRuntime(const std::string& name, const std::string& path, bool setAsDefault,
                      const std::vector<nlohmann::json>& options) override;
  std::string DefaultRuntime() const override;
  Result<> RemoveRuntime(const std::string& name) override;
  // An empty tree removes the file.
  Result<int64_t> Save(const std::string& path) const override;
  Result<> Set(const std::string& key, const nlohmann::json& value) override;

  // The type of runtimes created without a runc template.
  const std::string RuntimeType;

 protected:
  virtual int64_t version() const { return 2; }
  virtual std::string criPlugin() const { return "io.containerd.grpc.v1.cri"; }
  // Where `Set` puts a setting.
  virtual KeyPath settingPath(const std::string& key) const;
  virtual Result<> setExecutable(toml::table& runtime, const std::string& path) const;

  KeyPath containerdPath() const;
  KeyPath runtimePath(const std::string& name) const;

  toml::table tree_;
  tomltree::Node layout_;
};

// The version 1 layout, which also names the executable as options.Runtime and may name a
// default runtime by its executable instead of by its name.
class ConfigV1 : public Config {
 public:
  using Config::Config;

  Result<> RemoveRuntime(const std::string& name) override;

 protected:
  int64_t version() const override { return 1; }
  std::string criPlugin() const override { return "cri"; }
  KeyPath settingPath(const std::string& key) const override;
  Result<> setExecutable(toml::table& runtime, const std::string& path) const override;
};

// Loads the file of the path option (required) and picks the layout from its "version".
Result<engine::EngineConfigPtr> New(const Options& options);

}  // namespace vxu::engine::containerd
