/*
 * Supplies the record's defaults, works out the path of the configuration file and turns a record
 * into JSON. GetConfig hands the path to LoadConfig, while ToJson walks the table from
 * ConfigFields and descends into nested records through each entry's accessor.
 */
#include "internal/config/config.h"

#include <cstdlib>

#include "internal/base/path.h"
#include "internal/config/fields.h"
#include "internal/config/toml.h"

namespace vxu::config {
namespace {

constexpr std::string_view configFilePath = "vxu-container-runtime/config.toml";

nlohmann::ordered_json fieldsToJson(std::span<const FieldInfo> fields, const void* record) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& field : fields) {
    // Indexing an ordered object with a new name appends it, which keeps the members in table
    // order.
    auto& member = object[std::string(field.name)];
    switch (field.kind) {
      case FieldKind::Bool:
        member = FieldOf<bool>(field, record);
        break;
      case FieldKind::Int:
        member = FieldOf<std::int64_t>(field, record);
        break;
      case FieldKind::Text:
        member = FieldOf<std::string>(field, record);
        break;
      case FieldKind::TextList:
        member = FieldOf<std::vector<std::string>>(field, record);
        break;
      case FieldKind::Table:
        // The accessor takes a mutable pointer, hence the cast; the nested record is only read.
        // Its address, not the outer one, is what the nested entries expect.
        member = fieldsToJson(field.fields, field.at(const_cast<void*>(record)));
        break;
    }
  }
  return object;
}

}  // namespace

Config GetDefault() {
  // A field that is not assigned here keeps its initializer from the struct: CDITrackerHooks stays
  // false.
  Config config;
  config.DisableRequire = false;
  config.SwarmResource = "";
  config.AcceptEnvvarUnprivileged = true;
  config.AcceptDeviceListAsVolumeMounts = false;
  config.ZMRCTKConfig.Path = "vxu-ctk";
  RuntimeConfig& runtime = config.ZMRContainerRuntimeConfig;
  runtime.DebugFilePath = "/dev/null";
  runtime.LogLevel = "info";
  runtime.Runtimes = {"docker-runc", "runc", "crun"};
  runtime.Mode = "auto";
  runtime.Modes.CSV.MountSpecPath = "/etc/vxu-container-runtime/host-files-for-container.d";
  runtime.Modes.CDI.SpecDirs = {"/etc/cdi", "/var/run/cdi"};
  runtime.Modes.CDI.DefaultKind = fmt::format("{}/kpx", VendorDomain);
  runtime.Modes.CDI.AnnotationPrefixes = {"cdi.k8s.io/"};
  DevicePluginConfig& plugin = config.VXUDevicePluginConfig;
  plugin.ResourceName = fmt::format("{}/vxu", VendorDomain);
  plugin.PluginDir = "/var/lib/kubelet/device-plugins";
  plugin.Replicas = 1;
  plugin.Strategy = "envvar";
  return config;
}

// A relative XDG_CONFIG_HOME gives a relative result, which then depends on the working directory.
std::string GetConfigFilePath() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome == nullptr || *configHome == '\0')
    return std::string("/etc/").append(configFilePath);  // clean as it is
  // Cleaned lexically, without std::filesystem: every command of the runtime asks for this path.
  return JoinPath({configHome, configFilePath});
}

Result<Config> GetConfig() {
  return LoadConfig(GetConfigFilePath());
}

nlohmann::ordered_json ToJson(const Config& config) {
  return fieldsToJson(ConfigFields(), &config);
}

}  // namespace vxu::config
