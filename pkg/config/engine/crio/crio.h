// CRI-O's configuration file (crio.conf) as a TOML tree. A runtime registered here is an OCI
// runtime of CRI-O, copied from the runc runtime when there is one.
#pragma once

#include <toml++/toml.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/tomltree/node.h"
#include "pkg/config/engine/engine.h"
#include "pkg/config/engine/options.h"

namespace vxu::engine::crio {

class Config : public engine::EngineConfig {
 public:
  // `layout` holds the comments and key order that the saved file keeps.
  explicit Config(toml::table tree = {}, tomltree::Node layout = {});

  // The options are not used.
  Result<> AddRuntime(const std::string& name, const std::string& path, bool setAsDefault,
                      const std::vector<nlohmann::json>& options) override;
  std::string DefaultRuntime() const override;
  bool HasRuntime(const std::string& name) const override;
  // The runtime's runtime_path.
  std::string RuntimePath(const std::string& name) const override;
  Result<> RemoveRuntime(const std::string& name) override;
  // An empty tree removes the file.
  Result<int64_t> Save(const std::string& path) const override;
  // `key` is a dotted path from the top level.
  Result<> Set(const std::string& key, const nlohmann::json& value) override;

  const toml::table& Tree() const { return tree_; }

 private:
  toml::table tree_;
  tomltree::Node layout_;
};

Result<std::shared_ptr<Config>> New(const Options& options = {});

}  // namespace vxu::engine::crio
