// The toolkit's configuration record: the contents of config.toml with the defaults that apply to
// every key the file leaves out.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace vxu::config {

// The default CDI vendor: the default kind is VendorDomain + "/kpx", the vendor of the runtime's
// in-memory specification "runtime." + VendorDomain.
inline constexpr std::string_view VendorDomain = "qo.com";

struct CTKConfig {
  std::string Path;
  // "vxu-ctk cdi generate" gives every device the hooks that reserve it in the tracker.
  bool CDITrackerHooks = false;
  bool operator==(const CTKConfig&) const = default;
};

struct CSVModeConfig {
  std::string MountSpecPath;
  bool operator==(const CSVModeConfig&) const = default;
};

struct CDIModeConfig {
  std::vector<std::string> SpecDirs;
  std::string DefaultKind;
  std::vector<std::string> AnnotationPrefixes;
  bool operator==(const CDIModeConfig&) const = default;
};

struct ModesConfig {
  CSVModeConfig CSV;
  CDIModeConfig CDI;
  bool operator==(const ModesConfig&) const = default;
};

struct RuntimeConfig {
  std::string DebugFilePath;
  std::string LogLevel;
  std::vector<std::string> Runtimes;
  std::string Mode;
  ModesConfig Modes;
  bool operator==(const RuntimeConfig&) const = default;
};

// The device plugin's settings (vxu-device-plugin).
struct DevicePluginConfig {
  std::string ResourceName;
  std::string PluginDir;
  std::int64_t Replicas = 0;
  std::string Strategy;
  bool operator==(const DevicePluginConfig&) const = default;
};

// Members hold zero values; GetDefault gives the defaults. The TOML key of every field is in
// ConfigFields (fields.h).
struct Config {
  bool DisableRequire = false;
  std::string SwarmResource;
  bool AcceptEnvvarUnprivileged = false;
  bool AcceptDeviceListAsVolumeMounts = false;
  CTKConfig ZMRCTKConfig;
  RuntimeConfig ZMRContainerRuntimeConfig;
  DevicePluginConfig VXUDevicePluginConfig;
  bool operator==(const Config&) const = default;
};

Config GetDefault();

// $XDG_CONFIG_HOME/vxu-container-runtime/config.toml when XDG_CONFIG_HOME is set and not empty,
// otherwise /etc/vxu-container-runtime/config.toml. No other place is consulted.
std::string GetConfigFilePath();

// The record of the file at GetConfigFilePath; the defaults when there is no file.
Result<Config> GetConfig();

// The record as JSON whose member names are the record's field names, in declaration order.
nlohmann::ordered_json ToJson(const Config& config);

}  // namespace vxu::config
