/*
 * Edits a containerd configuration held as a TOML tree: adds, looks up and removes CRI runtimes,
 * changes settings and writes the result out. New loads the file, reads its layout number and
 * builds the matching class. The base class does the editing and asks virtual methods for the
 * plugin name, the setting path, the runtime template and the way to store the executable, so the
 * layouts share one algorithm. Edits change only the tree in memory; nothing reaches the disk
 * until Save renders it together with the layout kept from loading.
 */
#include "pkg/config/engine/containerd/containerd.h"

#include <sstream>

#include "pkg/config/engine/config.h"

namespace vxu::engine::containerd {
namespace {

constexpr const char* defaultRuntimeType = "io.containerd.runc.v2";

KeyPath joined(KeyPath path, std::initializer_list<std::string> keys) {
  path.insert(path.end(), keys);
  return path;
}

// The executable a runtime table names: options.BinaryName, else options.Runtime.
std::string executableOf(const toml::table& tree, const KeyPath& runtime) {
  std::string binary = TextAt(tree, joined(runtime, {"options", "BinaryName"}));
  // An empty BinaryName counts as not set, so a table naming its executable only under Runtime
  // still yields a path.
  return binary.empty() ? TextAt(tree, joined(runtime, {"options", "Runtime"})) : binary;
}

std::string nodeText(const toml::node& node) {
  // A string is returned bare, because streaming a TOML string would put quotes around it in the
  // error message.
  if (const auto* text = node.as_string())
    return text->get();
  std::ostringstream out;
  node.visit([&](const auto& value) { out << value; });
  return out.str();
}

// The layout's number: "version" when the file has it, otherwise 2 for an empty file and 1 for
// any other, since files of the first layout carry no version.
Result<int64_t> versionOf(const toml::table& tree) {
  const auto* version = tree.get("version");
  // A file holding only a [plugins] table is thus read as version 1, while a blank one starts as
  // version 2.
  if (!version)
    return tree.empty() ? 2 : 1;
  if (const auto* number = version->as_integer())
    return number->get();
  return Fail(Errorf("unsupported type for version field: {}", nodeText(*version)));
}

// Overrides are merged in the order given, each onto the result of those before it; the first
// failure stops the rest.
Result<> applyOverrides(toml::table& runtime, const std::vector<nlohmann::json>& overrides) {
  for (const auto& override : overrides) {
    auto table = TomlFromJson(override);
    if (!table)
      return Fail(Wrapf("invalid toml config: {}", table.error()));
    if (auto merged = Merge(runtime, *table); !merged)
      return merged;
  }
  return {};
}

}  // namespace

Config::Config(toml::table tree, std::string runtimeType, tomltree::Node layout)
    : RuntimeType(std::move(runtimeType)), tree_(std::move(tree)), layout_(std::move(layout)) {}

toml::table Config::newRuntime() const {
  return toml::table{{"runtime_type", RuntimeType},
                     {"runtime_root", ""},
                     {"runtime_engine", ""},
                     {"privileged_without_host_devices", false}};
}

toml::table ConfigV3::newRuntime() const {
  return toml::table{{"runtime_type", RuntimeType}, {"privileged_without_host_devices", false}};
}

KeyPath Config::containerdPath() const {
  return {"plugins", criPlugin(), "containerd"};
}

// For "foo" in the version 1 layout this gives plugins, cri, containerd, runtimes, foo. Each key
// is a separate element, so the dots in the newer plugin names don't split them.
KeyPath Config::runtimeTable(const std::string& name) const {
  return joined(containerdPath(), {"runtimes", name});
}

KeyPath Config::settingPath(const std::string& key) const {
  return {"plugins", criPlugin(), key};
}

Result<> Config::setExecutable(toml::table& runtime, const std::string& path) const {
  auto options = EnsureTable(runtime, {"options"});
  if (!options)
    return Fail(options.error());
  (*options)->insert_or_assign("BinaryName", path);
  return {};
}

Result<> Config::AddRuntime(const std::string& name, const std::string& path, bool setAsDefault,
                            const std::vector<nlohmann::json>& options) {
  // Written even when the file had no version: a tree that started empty uses the version 2
  // layout, and without this key the saved file would be read back as version 1.
  tree_.insert_or_assign("version", version());
  const KeyPath runtimeKeys = runtimeTable(name);
  if (const auto* runc = Find(tree_, runtimeTable("runc")); runc && runc->is_table()) {
    if (auto copied = SetNode(tree_, runtimeKeys, *runc); !copied)
      return copied;
  }
  // Reached without a table only when there was no runc table to copy. A runtime that already
  // exists is then kept and updated rather than reset to the template.
  if (!Find(tree_, runtimeKeys)) {
    if (auto created = SetNode(tree_, runtimeKeys, newRuntime()); !created)
      return created;
  }
  auto runtime = EnsureTable(tree_, runtimeKeys);
  if (!runtime)
    return Fail(runtime.error());
  if (auto set = setExecutable(**runtime, path); !set)
    return set;
  if (setAsDefault) {
    auto named = SetNode(tree_, joined(containerdPath(), {"default_runtime_name"}),
                         toml::value<std::string>(name));
    if (!named)
      return named;
  }
  // Applied last, so that an override can replace values copied from runc and even the BinaryName
  // just set.
  if (auto applied = applyOverrides(**runtime, options); !applied)
    return Fail(Wrapf("failed to apply config overrides: {}", applied.error()));
  return {};
}

std::string Config::DefaultRuntime() const {
  return TextAt(tree_, joined(containerdPath(), {"default_runtime_name"}));
}

bool Config::HasRuntime(const std::string& name) const {
  const auto* runtime = Find(tree_, runtimeTable(name));
  return runtime && runtime->is_table();
}

std::string Config::RuntimePath(const std::string& name) const {
  return executableOf(tree_, runtimeTable(name));
}

std::string Config::DisabledCRIPlugin() const {
  const auto* disabled = tree_.get_as<toml::array>("disabled_plugins");
  if (!disabled)
    return "";
  for (const auto& entry : *disabled) {
    const auto* name = entry.as_string();
    if (name && (name->get() == "cri" || name->get() == "io.containerd.grpc.v1.cri" ||
                 name->get() == "io.containerd.cri.v1.runtime"))
      return name->get();
  }
  return "";
}

Result<> Config::RemoveRuntime(const std::string& name) {
  Erase(tree_, runtimeTable(name));
  if (DefaultRuntime() == name)
    Erase(tree_, joined(containerdPath(), {"default_runtime_name"}));
  PruneEmptyTables(tree_, runtimeTable(name));
  // A version key alone configures nothing; dropping it leaves the tree empty, which Save turns
  // into removing the file.
  if (tree_.size() == 1 && tree_.contains("version"))
    tree_.erase("version");
  return {};
}

Result<int64_t> Config::Save(const std::string& path) const {
  return engine::Config{path}.Write(RenderToml(tree_, layout_));
}

Result<> Config::Set(const std::string& key, const nlohmann::json& value) {
  return SetJson(tree_, settingPath(key), value);
}

KeyPath ConfigV1::settingPath(const std::string& key) const {
  return joined(containerdPath(), {key});
}

Result<> ConfigV1::setExecutable(toml::table& runtime, const std::string& path) const {
  if (auto set = Config::setExecutable(runtime, path); !set)
    return set;
  // The base method has just made sure that options is a table, so as_table() isn't null here.
  runtime["options"].as_table()->insert_or_assign("Runtime", path);
  return {};
}

Result<> ConfigV1::RemoveRuntime(const std::string& name) {
  const KeyPath defaultRuntime = joined(containerdPath(), {"default_runtime"});
  // Read before the base method erases the runtime's table, since the default can be matched only
  // by its executable. The check for an empty path keeps two tables that name no executable from
  // counting as a match.
  const std::string executable = executableOf(tree_, runtimeTable(name));
  if (!executable.empty() && executable == executableOf(tree_, defaultRuntime))
    Erase(tree_, defaultRuntime);
  return Config::RemoveRuntime(name);
}

Result<std::shared_ptr<Config>> New(const Options& options) {
  if (options.path.empty())
    return Fail(Error("config path is empty"));
  auto file = LoadTomlFile(options.path, *options.logger);
  if (!file)
    return Fail(Errorf("failed to load config: {}", file.error()));
  auto version = versionOf(file->tree);
  if (!version)
    return Fail(Errorf("failed to parse config version: {}", version.error()));
  switch (*version) {
    case 1:
      return std::make_shared<ConfigV1>(std::move(file->tree), defaultRuntimeType,
                                        std::move(file->layout));
    case 2:
      return std::make_shared<Config>(std::move(file->tree), defaultRuntimeType,
                                      std::move(file->layout));
    case 3:
      return std::make_shared<ConfigV3>(std::move(file->tree), defaultRuntimeType,
                                        std::move(file->layout));
    default:
      return Fail(Errorf("unsupported config version: {}", *version));
  }
}

}  // namespace vxu::engine::containerd
