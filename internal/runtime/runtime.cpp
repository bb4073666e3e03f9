#include "internal/runtime/runtime.h"

#include <cstdio>

#include "internal/base/gofmt.h"
#include "internal/base/json_text.h"
#include "internal/config/config.h"
#include "internal/config/hook_path.h"
#include "internal/info/version.h"
#include "internal/lookup/root/driver.h"
#include "internal/oci/spec.h"
#include "internal/runtime/runtime_factory.h"

namespace vxu::runtime {
namespace {

// Standard output is flushed at once: the process image may be replaced right after.
void printOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void printVersion() {
  const std::string spec = fmt::format("spec: {}", oci::SpecVersion);
  // Kept as written: scripts read the shim's version lines by this name.
  printOut(fmt::format("{} version {}\n", "ZMR Container Runtime", info::GetVersionString({spec})));
}

// Everything after the logger has been switched: on success the process is replaced.
Result<> forward(const std::shared_ptr<Logger>& logger, config::Config& cfg,
                 const oci::ShimCommand& command) {
  // Only create injects hooks; the other commands look their program up only when the debug log
  // shows the configuration with it.
  const bool debug = logger->Enabled(logger::Level::Debug);
  if (command.create || debug) {
    auto& ctkPath = cfg.ZMRCTKConfig.Path;
    ctkPath = config::ResolveZMRCDIHookPath(logger, ctkPath);
  }
  if (debug)
    logger->Debugf("Running with config:\n{}", DumpJson(config::ToJson(cfg), 2));

  const auto driver = lookup::root::New({.logger = logger, .Root = ""});
  logger->Infof("Command line arguments: {}", GoList(command.args));

  const auto runtime = NewZMRContainerRuntime(logger, cfg, command, driver);
  if (!runtime)
    // Kept as written: engines show this text to their users ("OCI runtime create failed: ...").
    return Fail(Errorf("failed to create ZMR Container Runtime: {}", runtime.error()));
  if (command.version)
    // Kept: an empty line separates the shim's version from the low-level runtime's.
    printOut("\n");
  return (*runtime)->Exec(command.args);
}

// An engine shows its user the runtime's reason for a failure only from its --log file (the last
// error entry, in the --log-format it asked for): a failure before the configuration names the
// shim's own log file goes there alone, through a logger switched for it and back.
void logToEngine(const std::shared_ptr<Logger>& logger, const oci::LogOptions& options,
                 const Error& failure) {
  logger->Update("", "info", options);
  logger->Errorf("{}", failure);
  if (auto reset = logger->Reset(); !reset)
    logger->Errorf("failed to reset logger: {}", reset.error());
}

// Loads the configuration, switches the logger and, on failure, logs into the log files and
// switches back.
Result<> configureAndForward(const std::shared_ptr<Logger>& logger,
                             const oci::ShimCommand& command) {
  if (command.version)
    printVersion();

  auto cfg = config::GetConfig();
  if (!cfg) {
    Error failure = Errorf("error loading config: {}", cfg.error());
    logToEngine(logger, command.log, failure);
    return Fail(std::move(failure));
  }
  const auto& runtimeConfig = cfg->ZMRContainerRuntimeConfig;
  logger->Update(runtimeConfig.DebugFilePath, runtimeConfig.LogLevel, command.log);

  Result<> result = forward(logger, *cfg, command);
  if (result)
    return result;
  logger->Errorf("{}", result.error());
  if (auto reset = logger->Reset(); !reset) {
    return Fail(
        *Error::Join({result.error(), Errorf("failed to reset logger: {}", reset.error())}));
  }
  return result;
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : logger_(options.logger ? std::move(options.logger) : NewLogger()) {}

Result<> Runtime::Run(const oci::ShimCommand& command) const {
  Result<> result = configureAndForward(logger_, command);
  if (!result)
    logger_->Errorf("{}", result.error());
  return result;
}

}  // namespace vxu::runtime
