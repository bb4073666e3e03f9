/*
 * Edits CRI-O's settings as a tree in memory: runtimes are tables below crio.runtime.runtimes, and
 * crio.runtime.default_runtime names one of them. New fills the tree and its layout from a file,
 * the setters change the tree alone, and nothing reaches the disk until Save renders both
 * together.
 */
#include "pkg/config/engine/crio/crio.h"

#include "pkg/config/engine/config.h"
#include "pkg/config/engine/toml.h"

namespace vxu::engine::crio {
namespace {

const KeyPath defaultRuntimePath{"crio", "runtime", "default_runtime"};

// The name is an element of its own, so a dot in it does not open another level.
KeyPath runtimeTable(const std::string& name) {
  return {"crio", "runtime", "runtimes", name};
}

}  // namespace

Config::Config(toml::table tree, tomltree::Node layout)
    : tree_(std::move(tree)), layout_(std::move(layout)) {}

Result<> Config::AddRuntime(const std::string& name, const std::string& path, bool setAsDefault,
                            const std::vector<nlohmann::json>&) {
  const KeyPath runtimeKeys = runtimeTable(name);
  // The copy must come before the two inserts below, which overwrite runc's path and type; other
  // keys, such as monitor_path, stay as copied.
  if (const auto* runc = Find(tree_, runtimeTable("runc")); runc && runc->is_table()) {
    if (auto copied = SetNode(tree_, runtimeKeys, *runc); !copied)
      return copied;
  }
  // Fails when the entry exists but is not a table, and returns before the default runtime is
  // touched.
  auto runtime = EnsureTable(tree_, runtimeKeys);
  if (!runtime)
    return Fail(runtime.error());
  (*runtime)->insert_or_assign("runtime_path", path);
  (*runtime)->insert_or_assign("runtime_type", "oci");
  if (setAsDefault)
    return SetNode(tree_, defaultRuntimePath, toml::value<std::string>(name));
  return {};
}

std::string Config::DefaultRuntime() const {
  return TextAt(tree_, defaultRuntimePath);
}

bool Config::HasRuntime(const std::string& name) const {
  const auto* runtime = Find(tree_, runtimeTable(name));
  return runtime && runtime->is_table();
}

std::string Config::RuntimePath(const std::string& name) const {
  KeyPath path = runtimeTable(name);
  path.emplace_back("runtime_path");
  return TextAt(tree_, path);
}

Result<> Config::RemoveRuntime(const std::string& name) {
  if (DefaultRuntime() == name)
    Erase(tree_, defaultRuntimePath);
  Erase(tree_, runtimeTable(name));
  // Drops the parent tables that the removal left empty; otherwise a tree without settings would
  // still hold headers and Save would not remove the file.
  PruneEmptyTables(tree_, runtimeTable(name));
  return {};
}

Result<int64_t> Config::Save(const std::string& path) const {
  return engine::Config{path}.Write(RenderToml(tree_, layout_));
}

Result<> Config::Set(const std::string& key, const nlohmann::json& value) {
  auto path = SplitKey(key);
  if (!path)
    return Fail(path.error());
  return SetJson(tree_, *path, value);
}

Result<std::shared_ptr<Config>> New(const Options& options) {
  // Returns before the logger is dereferenced, so default options are enough here; with a path, a
  // logger must be set.
  if (options.path.empty())
    return std::make_shared<Config>();
  const logger::Logger& log = *options.logger;
  // Kept as written (the other engines log "Loading config from"): log readers match it.
  log.Infof("Loading config: {}", options.path);
  auto file = LoadTomlFile(options.path, log);
  if (!file)
    return Fail(file.error());
  log.Info("Successfully loaded config");
  return std::make_shared<Config>(std::move(file->tree), std::move(file->layout));
}

}  // namespace vxu::engine::crio
