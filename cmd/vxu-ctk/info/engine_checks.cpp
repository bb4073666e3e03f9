/*
 * Turns each engine's configuration file into one Check. HostEngines supplies the file, daemon and
 * runtime names, and EngineChecks runs engineCheck once per entry, so the results keep the order
 * of the entries. engineCheck returns at its first finding: not installed, file unreadable, CRI
 * off, runtime not named, program not found, and otherwise ok. The order matters, since each
 * question relies on the earlier answers. The fixes are only text for the operator; no command is
 * run here.
 */
#include "cmd/vxu-ctk/info/engine_checks.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "internal/lookup/executable.h"
#include "pkg/config/engine/containerd/containerd.h"
#include "pkg/config/engine/engines/engines.h"

namespace vxu::ctk::info {
namespace {

// Whatever makes stat fail, a denied directory included, counts as absent. Symbolic links are
// followed, so a dangling one is absent too.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// An error from the locator and an empty list of matches both read as not found.
bool found(const std::shared_ptr<const logger::Logger>& logger, const std::string& program) {
  const auto located = lookup::NewExecutableLocator(logger, "")->Locate(program);
  return located && !located->empty();
}

// The && leaves the engine running as it is when the configure step fails.
std::string configureFix(const EngineSetup& setup) {
  return fmt::format("vxu-ctk runtime configure --runtime={} && systemctl restart {}", setup.engine,
                     setup.engine);
}

// A containerd file that turns CRI off leaves the handler to no one but `ctr`.
std::optional<Check> criCheck(const std::string& name, const EngineSetup& setup,
                              const engine::EngineConfig& config) {
  // For a configuration of another type the cast gives null, the plugin name stays empty and the
  // function has no finding, so engineCheck goes on.
  const auto* containerd = dynamic_cast<const engine::containerd::Config*>(&config);
  const std::string plugin = containerd ? containerd->DisabledCRIPlugin() : "";
  if (plugin.empty())
    return std::nullopt;
  const std::string message = fmt::format(
      "{} switches the CRI plugin off (disabled_plugins lists \"{}\"), so Kubernetes "
      "cannot use the handler {}",
      setup.file, plugin, setup.runtime);
  const std::string fix = fmt::format(
      "remove \"{}\" from disabled_plugins in {} and restart "
      "containerd",
      plugin, setup.file);
  // With the handler in the file the operator meant to use it and cannot, which is a failure;
  // without it nothing is broken yet, so it stays a warning.
  if (config.HasRuntime(setup.runtime))
    return Failed(name, message, fix);
  return Warn(name, message, fix);
}

Check engineCheck(const std::shared_ptr<const logger::Logger>& logger, const EngineSetup& setup) {
  const std::string name = "engine." + setup.engine;
  // One trace is enough to go on: a file without its daemon is still checked, and so is a daemon
  // without its file. Only when both are absent does the check end here, as ok.
  if (!exists(setup.file) && !found(logger, setup.daemon))
    return Ok(name, fmt::format("not installed (no {}, no {})", setup.daemon, setup.file));
  const auto config = engine::engines::Load(setup.engine, {.logger = logger, .path = setup.file});
  if (!config)
    return Failed(name, fmt::format("cannot read {}: {}", setup.file, config.error()),
                  fmt::format("mend {}, then restart {}", setup.file, setup.engine));
  // Asked before the runtime lookup: a file that turns CRI off may still name the runtime with a
  // working program, and would otherwise end as ok.
  if (auto cri = criCheck(name, setup, **config))
    return *cri;
  const std::string defaultRuntime = (*config)->DefaultRuntime();
  const std::string defaultText = defaultRuntime.empty() ? "the engine's own" : defaultRuntime;
  // Must come before RuntimePath, so that an empty path below means a runtime that is named
  // without a program, not one that is not named.
  if (!(*config)->HasRuntime(setup.runtime)) {
    return Warn(name,
                fmt::format("{} does not name the runtime {} (default runtime: {})", setup.file,
                            setup.runtime, defaultText),
                configureFix(setup));
  }
  const std::string path = (*config)->RuntimePath(setup.runtime);
  // The empty path is tested first, so the locator is never asked for an empty name.
  if (path.empty() || !found(logger, path)) {
    return Failed(name,
                  fmt::format("{} names the runtime {} with the program \"{}\", which is not an "
                              "executable found here",
                              setup.file, setup.runtime, path),
                  fmt::format("vxu-ctk runtime configure --runtime={} "
                              "--runtime-path=/usr/bin/vxu-container-runtime && systemctl "
                              "restart {}",
                              setup.engine, setup.engine));
  }
  return Ok(name, fmt::format("{} names the runtime {} ({}); default runtime: {}", setup.file,
                              setup.runtime, path, defaultText));
}

}  // namespace

std::vector<EngineSetup> HostEngines(const std::string& runtime) {
  std::vector<EngineSetup> engines;
  // The first entry spells out std::pair to give the list its element type; the plain braces after
  // it convert to that type.
  for (const auto& [engine, daemon] :
       {std::pair{"docker", "dockerd"}, {"containerd", "containerd"}, {"podman", "podman"}})
    engines.push_back({engine, engine::engines::DefaultConfigPath(engine), daemon, runtime});
  return engines;
}

std::vector<Check> EngineChecks(const std::shared_ptr<const logger::Logger>& logger,
                                const std::vector<EngineSetup>& engines) {
  std::vector<Check> checks;
  for (const auto& setup : engines)
    checks.push_back(engineCheck(logger, setup));
  return checks;
}

}  // namespace vxu::ctk::info
