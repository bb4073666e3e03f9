// The plugin's settings: the "vxu-device-plugin" table of config.toml, with the command line's
// flags over it, checked before the plugin starts.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "internal/base/error.h"
#include "internal/config/config.h"
#include "internal/deviceplugin/server/plugin.h"

namespace vxu::deviceplugin {

// The values given on the command line; absent ones come from the configuration file.
struct Flags {
  std::string configFile;
  std::optional<std::string> resourceName;
  std::optional<std::string> pluginDir;
  std::optional<std::int64_t> replicas;
  std::optional<std::string> strategy;
};

void AddFlags(CLI::App& app, Flags& flags);

// The plugin's options from the configuration record and the flags; an error names the setting
// that is wrong.
Result<server::PluginOptions> ResolveOptions(const config::Config& config, const Flags& flags);

}  // namespace vxu::deviceplugin
