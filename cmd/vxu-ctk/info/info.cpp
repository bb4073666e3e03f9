/*
 * Registers the `info` subcommand and carries it out. The action calls run, which picks a logger,
 * lets runChecks gather the findings in a fixed order (host, CDI, engines, configuration, tracker,
 * hook), prints them and only then turns failures into an error. The configuration is loaded once:
 * the CDI and hook checks get the values, and the configuration check gets the load result itself.
 * The checks pass their findings back as Check values and leave printing to run.
 */
#include "cmd/vxu-ctk/info/info.h"

#include <fmt/format.h>
#include <unistd.h>

#include <iostream>
#include <sstream>

#include "cmd/vxu-ctk/cdi/generate/generate.h"
#include "cmd/vxu-ctk/info/cdi_checks.h"
#include "cmd/vxu-ctk/info/engine_checks.h"
#include "cmd/vxu-ctk/info/host_checks.h"
#include "cmd/vxu-ctk/info/report.h"
#include "cmd/vxu-ctk/info/toolkit_checks.h"
#include "internal/base/json_text.h"
#include "internal/cli/action.h"
#include "internal/config/config.h"
#include "internal/logger/levelled.h"

namespace vxu::ctk::info {
namespace {

// These values apply when the options are absent, and the help text shows them as defaults.
struct Flags {
  std::string format = "text";
  std::string runtimeName = "zmr";
};

// What `cdi generate --output=<file>` writes now, as the boot unit runs it: the defaults, and the
// tracker hooks as the configuration asks.
Result<std::string> generatedFor(const std::shared_ptr<const logger::Logger>& logger,
                                 const config::Config& cfg, const std::string& file) {
  cdi::generate::Options opts{.output = file, .vendor = std::string(config::VendorDomain)};
  opts.tracker = cfg.ZMRCTKConfig.CDITrackerHooks;
  opts.trackerGiven = true;
  // Rejected options end the attempt before the work of generating a specification starts.
  if (auto valid = cdi::generate::ValidateFlags(logger, opts); !valid)
    return Fail(valid.error());
  auto spec = cdi::generate::GenerateSpec(logger, opts);
  if (!spec)
    return Fail(spec.error());
  // The specification is rendered into memory and returned as text, although opts.output names a
  // file.
  std::ostringstream text;
  if (auto written = spec->WriteTo(text); !written)
    return Fail(written.error());
  return text.str();
}

// The callback captures the logger and the configuration by value, so it stays usable after this
// function returns. A specification is generated only when the callback is called, with the file
// in question.
CdiSetup cdiSetup(const std::shared_ptr<const logger::Logger>& logger, const config::Config& cfg) {
  const cdi::generate::Options defaults{.vendor = std::string(config::VendorDomain)};
  return {
      .specDirs = cfg.ZMRContainerRuntimeConfig.Modes.CDI.SpecDirs,
      .kind = defaults.vendor + "/" + defaults.class_,
      .cdiMode = cfg.ZMRContainerRuntimeConfig.Mode == "cdi",
      .generated = [logger,
                    cfg](const std::string& file) { return generatedFor(logger, cfg, file); },
  };
}

std::vector<Check> runChecks(const std::shared_ptr<const logger::Logger>& logger,
                             const Flags& flags) {
  std::vector<Check> checks = HostChecks(logger);
  const std::string configFile = config::GetConfigFilePath();
  // Kept as a Result beside cfg: ConfigCheck needs the error itself, while the other checks need
  // usable values.
  const auto loaded = config::GetConfig();
  // With an invalid file the defaults stand in, so that every other check still runs.
  const config::Config cfg = loaded ? *loaded : config::GetDefault();
  for (auto& check : CdiChecks(cdiSetup(logger, cfg)))
    checks.push_back(std::move(check));
  // The returned temporary lives until the loop ends, so its elements can be moved out instead of
  // copied.
  for (auto& check : EngineChecks(logger, HostEngines(flags.runtimeName)))
    checks.push_back(std::move(check));
  checks.push_back(ConfigCheck(configFile, loaded));
  checks.push_back(TrackerCheck(vxutracker::TrackerFiles{}));
  checks.push_back(HookCheck(logger, cfg));
  return checks;
}

// The libraries' own notes would repeat what the report says; at debug level they are kept.
std::shared_ptr<const logger::Logger> checksLogger(
    const std::shared_ptr<const logger::Logger>& logger) {
  // Otherwise the checks get a logger for errors only. It writes to standard error, which keeps
  // standard output free for the report, so JSON output stays parseable.
  if (logger->Enabled(logger::Level::Debug))
    return logger;
  return std::make_shared<logger::Levelled>(logger::Level::Error, logger::Format::Text,
                                            std::vector<int>{STDERR_FILENO});
}

Result<> run(const std::shared_ptr<const logger::Logger>& logger, const Flags& flags) {
  const auto checks = runChecks(checksLogger(logger), flags);
  if (flags.format == "json") {
    std::cout << DumpJson(ToJson(checks), 2) << "\n";
  } else {
    std::cout << FormatText(checks);
  }
  // Pushes the report out before the error below is returned, so that the report comes before
  // whatever is printed about the failure.
  std::cout.flush();
  // Warnings do not count: one failure and two warnings among ten checks give "1 of 10 checks
  // failed", and warnings alone return success.
  const auto failed = std::ranges::count(checks, Status::Fail, &Check::status);
  if (failed > 0)
    return Fail(cli::Exit(fmt::format("{} of {} checks failed", failed, checks.size())));
  return {};
}

}  // namespace

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger, cli::Reach&) {
  // Shared because the options store into these fields when the command line is parsed, after this
  // function has returned. The copy held by the action keeps them alive until then; a local
  // variable would leave the options with dangling references.
  auto flags = std::make_shared<Flags>();
  CLI::App& command = *parent.add_subcommand(
      "info", "Check that this host is set up for VXU containers: one line per check");
  command.add_option("--format", flags->format, "The output format [text | json]")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  command
      .add_option("--zmr-runtime-name", flags->runtimeName,
                  "the runtime name that the engines' files should register")
      ->capture_default_str();
  cli::SetAction(command, [logger, flags] { return run(logger, *flags); });
}

}  // namespace vxu::ctk::info
