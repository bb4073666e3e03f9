#include "cmd/vxu-device-plugin/settings.h"

#include <algorithm>
#include <cctype>

#include "internal/base/gofmt.h"

namespace vxu::deviceplugin {
namespace {

// A name the kubelet accepts for an extended resource: "<domain>/<name>", both of letters,
// digits, ".", "-" and "_", each beginning and ending with a letter or digit.
bool isResourceName(std::string_view name) {
  const auto slash = name.find('/');
  if (slash == name.npos || name.find('/', slash + 1) != name.npos || name.size() > 253)
    return false;
  const auto isPart = [](std::string_view part) {
    const auto alnum = [](unsigned char c) { return std::isalnum(c) != 0; };
    return !part.empty() && part.size() <= 63 && alnum(part.front()) && alnum(part.back()) &&
           std::ranges::all_of(
               part, [&](unsigned char c) { return alnum(c) || c == '.' || c == '-' || c == '_'; });
  };
  return isPart(name.substr(0, slash)) && isPart(name.substr(slash + 1));
}

}  // namespace

void AddFlags(CLI::App& app, Flags& flags) {
  app.add_option("--config", flags.configFile,
                 "the toolkit's configuration file, whose [vxu-device-plugin] table the flags "
                 "override")
      ->capture_default_str();
  app.add_option("--resource-name", flags.resourceName,
                 "the extended resource the devices are advertised as (default qo.com/vxu)");
  app.add_option("--device-plugin-dir", flags.pluginDir,
                 "the kubelet's device-plugin directory, with kubelet.sock (default "
                 "/var/lib/kubelet/device-plugins)");
  app.add_option("--replicas", flags.replicas,
                 "IDs advertised per shared VXU, so that several containers can be placed on one "
                 "(default 1); an exclusive VXU is advertised once");
  app.add_option("--strategy", flags.strategy,
                 "what Allocate answers: envvar (VXU_VISIBLE_DEVICES, the default), "
                 "cdi-annotations or cdi-cri");
}

Result<server::PluginOptions> ResolveOptions(const config::Config& config, const Flags& flags) {
  const auto& table = config.VXUDevicePluginConfig;
  server::PluginOptions options;
  options.resourceName = flags.resourceName.value_or(table.ResourceName);
  if (!isResourceName(options.resourceName))
    return Fail(
        Errorf("resource name {} is not of the form <domain>/<name>", Quote(options.resourceName)));
  options.pluginDir = flags.pluginDir.value_or(table.PluginDir);
  if (options.pluginDir.empty())
    return Fail(Error("the device-plugin directory is empty"));
  auto replicas = CheckReplicas(flags.replicas.value_or(table.Replicas));
  if (!replicas)
    return Fail(replicas.error());
  options.replicas = *replicas;
  auto strategy = ParseStrategy(flags.strategy.value_or(table.Strategy));
  if (!strategy)
    return Fail(strategy.error());
  const auto& cdi = config.ZMRContainerRuntimeConfig.Modes.CDI;
  options.allocation = AllocationSettings{
      .strategy = *strategy,
      .cdiKind = cdi.DefaultKind,
      .annotationPrefix =
          cdi.AnnotationPrefixes.empty() ? "cdi.k8s.io/" : cdi.AnnotationPrefixes.front(),
  };
  return options;
}

}  // namespace vxu::deviceplugin
