/*
 * Keeps daemon.json as one JSON object in memory and edits single members of it. New parses the
 * file, or starts empty when there is none; reading methods treat a member of the wrong type as
 * absent, whereas AddRuntime refuses to replace a "runtimes" that is not an object. Changes stay
 * in members_ until Save writes them.
 */
#include "pkg/config/engine/docker/docker.h"

#include "internal/base/json_text.h"
#include "pkg/config/engine/config.h"
#include "pkg/config/engine/config_file.h"
#include "pkg/config/engine/json.h"

namespace vxu::engine::docker {
namespace {

constexpr const char* runtimesKey = "runtimes";
constexpr const char* defaultRuntimeKey = "default-runtime";

}  // namespace

Config::Config(nlohmann::json members) : members_(std::move(members)) {}

Result<> Config::AddRuntime(const std::string& name, const std::string& path, bool setAsDefault,
                            const std::vector<nlohmann::json>&) {
  // Built in a local object and stored only after the type check, so a failure leaves the members
  // unchanged.
  auto runtimes = nlohmann::json::object();
  if (const auto existing = members_.find(runtimesKey); existing != members_.end()) {
    if (!existing->is_object())
      return Fail(Errorf("\"{}\" is a JSON {}, not an object", runtimesKey, existing->type_name()));
    runtimes = *existing;
  }
  // Assigns the entry as a whole: arguments or extra members of an earlier runtime with this name
  // are gone.
  runtimes[name] = {{"path", path}, {"args", nlohmann::json::array()}};
  members_[runtimesKey] = std::move(runtimes);
  if (setAsDefault)
    members_[defaultRuntimeKey] = name;
  return {};
}

std::string Config::DefaultRuntime() const {
  const auto found = members_.find(defaultRuntimeKey);
  if (found == members_.end() || !found->is_string())
    return "";
  return found->get<std::string>();
}

// The object of the runtime `name`, or null when "runtimes" holds no object of that name.
const nlohmann::json* Config::runtime(const std::string& name) const {
  const auto runtimes = members_.find(runtimesKey);
  if (runtimes == members_.end() || !runtimes->is_object())
    return nullptr;
  const auto entry = runtimes->find(name);
  // Points into members_, so use the result before anything changes them.
  return entry != runtimes->end() && entry->is_object() ? &*entry : nullptr;
}

bool Config::HasRuntime(const std::string& name) const {
  return runtime(name) != nullptr;
}

std::string Config::RuntimePath(const std::string& name) const {
  const auto* entry = runtime(name);
  if (!entry)
    return "";
  const auto path = entry->find("path");
  return path != entry->end() && path->is_string() ? path->get<std::string>() : "";
}

Result<> Config::RemoveRuntime(const std::string& name) {
  // DefaultRuntime gives "" for a missing member too; without the second test an empty name would
  // match and create a default.
  if (DefaultRuntime() == name && members_.contains(defaultRuntimeKey))
    members_[defaultRuntimeKey] = "runc";
  const auto runtimes = members_.find(runtimesKey);
  if (runtimes == members_.end() || !runtimes->is_object())
    return {};
  // Erasing a name that is not there does nothing, so removal can be repeated.
  runtimes->erase(name);
  if (runtimes->empty())
    members_.erase(runtimesKey);
  return {};
}

Result<int64_t> Config::Save(const std::string& path) const {
  return engine::Config{path}.Write(DumpJson(members_, 4));
}

Result<> Config::Set(const std::string& key, const nlohmann::json& value) {
  // The key is taken literally, dots included, and the old value is replaced, not merged.
  members_[key] = value;
  return {};
}

Result<std::shared_ptr<Config>> New(const Options& options) {
  // Kept as written (";" here, "," for Podman): log readers match each engine's text.
  return LoadOptionalConfig<Config>(options, "Config file does not exist; using empty config",
                                    ParseJsonObject);
}

}  // namespace vxu::engine::docker
