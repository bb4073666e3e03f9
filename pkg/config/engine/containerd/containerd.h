// containerd's configuration file as a TOML tree, in its three layouts: version 2, whose CRI plugin
// table is "io.containerd.grpc.v1.cri", the older version 1, whose table is "cri", and version 3
// of containerd 2, whose CRI runtime settings are in "io.containerd.cri.v1.runtime". A runtime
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
  // A runtime of the CRI plugin; its executable is options.BinaryName, else options.Runtime.
  bool HasRuntime(const std::string& name) const override;
  std::string RuntimePath(const std::string& name) const override;
  Result<> RemoveRuntime(const std::string& name) override;
  // An empty tree removes the file.
  Result<int64_t> Save(const std::string& path) const override;
  Result<> Set(const std::string& key, const nlohmann::json& value) override;

  // The type of runtimes created without a runc template.
  const std::string RuntimeType;

  // What an operator's check reads without changing anything.
  int64_t Version() const { return version(); }
  // The entry of the top-level disabled_plugins that switches the CRI service off ("cri",
  // "io.containerd.grpc.v1.cri" or containerd 2's "io.containerd.cri.v1.runtime"), or "" when
  // none does: engines other than containerd itself (the kubelet) then never see our runtime.
  std::string DisabledCRIPlugin() const;

 protected:
  virtual int64_t version() const { return 2; }
  virtual std::string criPlugin() const { return "io.containerd.grpc.v1.cri"; }
  // The table of a runtime created without a runc template.
  virtual toml::table newRuntime() const;
  // Where `Set` puts a setting.
  virtual KeyPath settingPath(const std::string& key) const;
  virtual Result<> setExecutable(toml::table& runtime, const std::string& path) const;

  KeyPath containerdPath() const;
  KeyPath runtimeTable(const std::string& name) const;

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

// The version 3 layout of containerd 2: the runtimes live below the CRI runtime plugin, whose
// runtime tables no longer have runtime_root and runtime_engine.
class ConfigV3 : public Config {
 public:
  using Config::Config;

 protected:
  int64_t version() const override { return 3; }
  std::string criPlugin() const override { return "io.containerd.cri.v1.runtime"; }
  toml::table newRuntime() const override;
};

// Loads the file of the path option (required) and picks the layout from its "version".
Result<std::shared_ptr<Config>> New(const Options& options);

}  // namespace vxu::engine::containerd
