/*
 * Turns the command's flags into an edit of one container engine's configuration file. Parsing
 * fills a CommandOptions; the action copies it, validateFlags checks and adjusts the copy, and
 * configureConfigFile loads the file, adds or removes the runtime in memory and saves. File
 * formats are left to EngineConfig, while the rules on flags, paths and CDI keys are here. Later
 * steps rely on the mode, runtime path and override text as validateFlags leaves them. The file is
 * not written before Save, so an earlier failure leaves it as it was.
 */
#include "cmd/vxu-ctk/runtime/configure/configure.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/base/gofmt.h"
#include "internal/cli/action.h"
#include "pkg/config/engine/containerd/containerd.h"
#include "pkg/config/engine/engines/engines.h"
#include "pkg/config/engine/json.h"

namespace vxu::ctk::runtime::configure {
namespace {

constexpr const char* configModeFile = "config-file";
// A bare name, left for the engine to find through PATH. Docker gets it as it is; for the other
// three engines validateFlags puts the installed path in its place.
constexpr const char* defaultRuntimeExecutable = "vxu-container-runtime";
constexpr const char* installedRuntimeExecutable = "/usr/bin/vxu-container-runtime";

// The options of the command.
struct CommandOptions {
  bool dryRun = false;
  bool remove = false;
  std::string runtime = "docker";
  std::string configFilePath;
  std::string mode;
  // Not empty by default: "{}" gives containerd one override object without keys, and makes
  // validateFlags log its warning for the other engines even when the flag is not given.
  std::string runtimeConfigOverrideJSON = "{}";
  struct {
    std::string name = "zmr";
    std::string path = defaultRuntimeExecutable;
    bool setAsDefault = false;
  } zmrRuntime;
  struct {
    bool enabled = false;
  } cdi;
};

Result<> validateFlags(CommandOptions& cfg, const logger::Logger& log) {
  if (!cfg.mode.empty() && cfg.mode != configModeFile)
    log.Warningf("Ignoring unsupported config mode for {}: {}", cfg.runtime, Quote(cfg.mode));
  cfg.mode = configModeFile;

  const std::string& engine = cfg.runtime;
  if (!engine::engines::Known(engine))
    return Fail(Errorf("unrecognized runtime '{}'", engine));
  // Tested before the CDI flag is cleared below, so --remove with --cdi.enabled is refused for
  // crio and podman too, not merely warned about.
  if (cfg.remove && (cfg.zmrRuntime.setAsDefault || cfg.cdi.enabled))
    return Fail(Error("--remove cannot be combined with --set-as-default or --cdi.enabled"));

  // Those engines do not search PATH for a runtime.
  if (engine == "containerd" || engine == "crio" || engine == "podman") {
    // "vxu-container-runtime" becomes "/usr/bin/vxu-container-runtime", also when the user typed
    // that same bare name; another relative path such as "bin/rt" fails the next check.
    if (cfg.zmrRuntime.path == defaultRuntimeExecutable)
      cfg.zmrRuntime.path = installedRuntimeExecutable;
    if (!cfg.zmrRuntime.path.starts_with('/'))
      return Fail(
          Errorf("the ZMR runtime path {} is not an absolute path", Quote(cfg.zmrRuntime.path)));
  }

  if (engine != "containerd" && engine != "docker" && cfg.cdi.enabled) {
    log.Warningf("Ignoring cdi.enabled flag for {}", engine);
    cfg.cdi.enabled = false;
  }
  // With the text cleared, runtimeOptions yields no override for these engines, and text that is
  // not JSON cannot fail their run.
  if (!cfg.runtimeConfigOverrideJSON.empty() && engine != "containerd") {
    log.Warningf("Ignoring runtime-config-override flag for {}", engine);
    cfg.runtimeConfigOverrideJSON.clear();
  }
  return {};
}

std::string resolveConfigFilePath(const CommandOptions& cfg) {
  if (!cfg.configFilePath.empty())
    return cfg.configFilePath;
  return engine::engines::DefaultConfigPath(cfg.runtime);
}

// The runtime options of the override text: none for an empty text, else its one JSON object.
Result<std::vector<nlohmann::json>> runtimeOptions(const std::string& text) {
  if (text.empty())
    return std::vector<nlohmann::json>{};
  auto options = engine::ParseJsonObject(text);
  if (!options)
    return Fail(Wrapf("failed to read {} as JSON: {}", text, options.error()));
  return std::vector<nlohmann::json>{std::move(*options)};
}

// Docker holds the switch in an object under "features", containerd in a plain enable_cdi value.
// The last branch is a guard, since validateFlags has already switched the flag off for the other
// engines.
Result<> enableCDI(const CommandOptions& cfg, engine::EngineConfig& engineConfig) {
  if (!cfg.cdi.enabled)
    return {};
  Result<> set;
  if (cfg.runtime == "docker")
    set = engineConfig.Set("features", {{"cdi", true}});
  else if (cfg.runtime == "containerd")
    set = engineConfig.Set("enable_cdi", true);
  else
    set = Fail(Errorf("enabling CDI in {} is not supported", cfg.runtime));
  if (!set)
    return Fail(Wrapf("failed to enable CDI in {}: {}", cfg.runtime, set.error()));
  return {};
}

// An empty path makes Save print the result and leave the file alone; configureConfigFile also
// takes it as the sign of a dry run.
std::string getOuputConfigPath(const CommandOptions& cfg, const std::string& inputPath) {
  return cfg.dryRun ? "" : inputPath;
}

// A containerd whose file switches the CRI plugin off runs our runtime for no CRI client.
void warnOfDisabledCRI(const engine::EngineConfig& engineConfig, const std::string& path,
                       const logger::Logger& log) {
  // The cast gives null for the other engines, which then count as having no disabled plugin.
  const auto* containerd = dynamic_cast<const engine::containerd::Config*>(&engineConfig);
  const std::string plugin = containerd ? containerd->DisabledCRIPlugin() : "";
  if (plugin.empty())
    return;
  log.Warningf(
      "{} disables the CRI plugin (disabled_plugins holds {}): Kubernetes and other CRI clients "
      "cannot use any runtime of it; remove {} from disabled_plugins and restart containerd",
      path, Quote(plugin), Quote(plugin));
}

// The override text is parsed first, so malformed text ends the call before engineConfig changes.
Result<> addRuntime(const CommandOptions& cfg, engine::EngineConfig& engineConfig) {
  auto options = runtimeOptions(cfg.runtimeConfigOverrideJSON);
  if (!options)
    return Fail(Wrapf("unable to parse config overrides: {}", options.error()));
  auto added = engineConfig.AddRuntime(cfg.zmrRuntime.name, cfg.zmrRuntime.path,
                                       cfg.zmrRuntime.setAsDefault, *options);
  if (!added)
    return Fail(Errorf("unable to update config: {}", added.error()));
  return enableCDI(cfg, engineConfig);
}

// Whether the file names the runtime at all, as a runtime or as the default (which older
// releases set to the runtime's path for Podman).
bool namesRuntime(const CommandOptions& cfg, const engine::EngineConfig& engineConfig) {
  const std::string defaultRuntime = engineConfig.DefaultRuntime();
  // Matching the path as well catches a file whose default is "/usr/bin/vxu-container-runtime" but
  // which lists no zmr; otherwise the removal would stop as having nothing to do. The path
  // compared is the one validateFlags settled on.
  return engineConfig.HasRuntime(cfg.zmrRuntime.name) || defaultRuntime == cfg.zmrRuntime.name ||
         defaultRuntime == cfg.zmrRuntime.path;
}

Result<> configureConfigFile(const CommandOptions& cfg,
                             const std::shared_ptr<const logger::Logger>& log) {
  const std::string inputPath = resolveConfigFilePath(cfg);
  // A file that does not exist loads as an empty configuration, so a first run can create it.
  auto engineConfig = LoadEngine(cfg.runtime, inputPath, log);
  if (!engineConfig)
    return Fail(
        Errorf("unable to load config for runtime {}: {}", cfg.runtime, engineConfig.error()));

  if (cfg.remove) {
    // A file without the runtime stays as it is, or absent: removing is safe to repeat.
    if (!namesRuntime(cfg, **engineConfig)) {
      // Returning before Save keeps an absent file from being created and an existing one from
      // being reformatted.
      log->Infof("{} does not name the runtime {}; nothing to remove", inputPath,
                 cfg.zmrRuntime.name);
      return {};
    }
    if (auto removed = (*engineConfig)->RemoveRuntime(cfg.zmrRuntime.name); !removed)
      return Fail(Errorf("unable to update config: {}", removed.error()));
  } else {
    warnOfDisabledCRI(**engineConfig, inputPath, *log);
    if (auto added = addRuntime(cfg, **engineConfig); !added)
      return added;
  }

  const std::string outputPath = getOuputConfigPath(cfg, inputPath);
  auto written = (*engineConfig)->Save(outputPath);
  if (!written)
    return Fail(Errorf("unable to flush config: {}", written.error()));
  // A dry run ends here: nothing was written, so neither the messages about the file nor the
  // advice to restart apply.
  if (outputPath.empty())
    return {};
  // Zero means that the configuration came out empty and Save deleted the file instead of writing
  // it.
  if (*written > 0)
    log->Infof("Wrote updated config to {}", outputPath);
  else
    log->Infof("Removed empty config from {}", outputPath);
  // Kept as written: set-up scripts match this line.
  log->Infof("It is recommended that {} daemon be restarted.", cfg.runtime);
  return {};
}

Result<> configureWrapper(const CommandOptions& cfg,
                          const std::shared_ptr<const logger::Logger>& log) {
  if (cfg.mode == configModeFile)
    return configureConfigFile(cfg, log);
  return Fail(Errorf("unsupported config-mode: {}", cfg.mode));
}

}  // namespace

Result<engine::EngineConfigPtr> LoadEngine(const std::string& runtime, const std::string& path,
                                           const std::shared_ptr<const logger::Logger>& log) {
  // Notices are for the administrator who runs the command: standard output, at once.
  const engine::Options options{.logger = log, .path = path, .notice = [](std::string_view line) {
                                  // A string_view need not end in a null byte, so its length is
                                  // passed and the newline is added separately.
                                  std::fwrite(line.data(), 1, line.size(), stdout);
                                  std::fputc('\n', stdout);
                                  std::fflush(stdout);
                                }};
  return engine::engines::Load(runtime, options);
}

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger) {
  // The options are bound to the fields of this object and filled when the command line is parsed,
  // after AddCommand has returned; the shared pointer in the action keeps the object alive for
  // that.
  auto cfg = std::make_shared<CommandOptions>();
  CLI::App& command =
      *parent.add_subcommand("configure", "Add a runtime to the specified container engine");
  command.add_flag("--dry-run", cfg->dryRun,
                   "update the runtime configuration as required but don't write changes to disk");
  command
      .add_option("--runtime", cfg->runtime,
                  "the target runtime engine; one of [containerd, crio, docker, podman]")
      ->capture_default_str();
  command.add_option("--config", cfg->configFilePath,
                     "path to the config file for the target runtime");
  command.add_option("--config-mode", cfg->mode,
                     "the config mode for runtimes that support multiple configuration mechanisms");
  command
      .add_option("--zmr-runtime-name", cfg->zmrRuntime.name,
                  "specify the name of the ZMR runtime that will be added")
      ->capture_default_str();
  command
      .add_option("--zmr-runtime-path,--runtime-path", cfg->zmrRuntime.path,
                  "specify the path to the ZMR runtime executable")
      ->capture_default_str();
  command.add_flag("--zmr-set-as-default,--set-as-default", cfg->zmrRuntime.setAsDefault,
                   "set the ZMR runtime as the default runtime");
  command.add_flag("--cdi.enabled,--cdi.enable", cfg->cdi.enabled,
                   "Enable CDI in the configured runtime");
  command.add_flag("--remove", cfg->remove,
                   "remove the ZMR runtime from the engine's configuration, and undo its being the "
                   "default runtime");
  // CLI11 reads the environment variable when the flag is absent, so the flag wins when both are
  // given.
  command
      .add_option("--runtime-config-override", cfg->runtimeConfigOverrideJSON,
                  "specify additional runtime options as a JSON string. The paths are relative to "
                  "the runtime config.")
      ->capture_default_str()
      ->envname("RUNTIME_CONFIG_OVERRIDE");

  cli::SetAction(command, [cfg, logger]() -> Result<> {
    // The adjustments go into a copy, so *cfg keeps the options as they were parsed.
    CommandOptions checked = *cfg;
    if (auto valid = validateFlags(checked, *logger); !valid)
      return valid;
    return configureWrapper(checked, logger);
  });
}

}  // namespace vxu::ctk::runtime::configure
