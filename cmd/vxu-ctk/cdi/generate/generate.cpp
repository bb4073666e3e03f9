/*
 * Turns the command's flags into a CDI specification and writes it to a file or to standard
 * output. AddCommand binds the flags to one shared Options object; a step ahead of the action
 * notes which flags were given, settles the tracker setting and has ValidateFlags normalise the
 * rest in place. Then run calls GenerateSpec, which collects the device entries, adds tracker
 * hooks if asked, and joins them with the common edits. The order matters: generation reads the
 * format, mode and hook path as ValidateFlags left them.
 */
#include "cmd/vxu-ctk/cdi/generate/generate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <iostream>

#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/cdihook/tracker_hooks.h"
#include "internal/cli/action.h"
#include "internal/config/config.h"
#include "internal/config/hook_path.h"
#include "internal/vxu-tracker/devices.h"
#include "pkg/cdi/names.h"
#include "pkg/q7100cdi/lib.h"

namespace vxu::ctk::cdi::generate {
namespace {

std::string lowered(std::string text) {
  // The parameter is unsigned because std::tolower is undefined for negative values, which a plain
  // char may hold for bytes above 0x7F.
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "yaml" or "json" by the extension of the output file's last element; empty for any other.
std::string formatOfFileName(const std::string& output) {
  const std::string base = BasePath(output);
  // An empty output means standard output and gets no extension, whatever BasePath returns for it.
  // Searching only the last element keeps a dot in a directory from counting: "/etc/cdi.json/qo"
  // has no extension.
  const size_t dot = output.empty() ? std::string::npos : base.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : lowered(base.substr(dot));
  if (extension == ".yaml" || extension == ".yml")
    return "yaml";
  if (extension == ".json")
    return "json";
  return "";
}

// Expects opts.format in lower case already; otherwise an explicit "JSON" would seem to disagree
// with an inferred "json". An explicit format wins over the extension: "--format yaml" with
// "qo.json" stays yaml and only logs a warning.
void inferFormat(const std::shared_ptr<const logger::Logger>& logger, Options& opts) {
  const std::string inferred = formatOfFileName(opts.output);
  if (inferred.empty())
    return;
  logger->Debugf("Inferred output format as {} from output file name", Quote(inferred));
  if (!opts.formatGiven) {
    opts.format = inferred;
  } else if (opts.format != inferred) {
    logger->Warningf(
        "Requested output format {} does not match format implied by output file "
        "name: {}",
        Quote(opts.format), Quote(inferred));
  }
}

// Builds one namer per strategy, in the order given, and gives up at the first strategy that has
// none.
Result<q7100cdi::DeviceNamers> deviceNamers(const Options& opts) {
  q7100cdi::DeviceNamers namers;
  for (const auto& strategy : opts.deviceNameStrategies) {
    auto namer = q7100cdi::NewDeviceNamer(strategy);
    if (!namer)
      return Fail(Errorf("failed to create device namer: {}", namer.error()));
    namers.namers.push_back(std::move(*namer));
  }
  return namers;
}

// The program the tracker hooks run: the hook path when it is a vxu-ctk, else the vxu-ctk found
// as the hook path would be.
std::string trackerHookPath(const std::shared_ptr<const logger::Logger>& logger,
                            const Options& opts) {
  // Only the last path element is compared: "/usr/bin/vxu-ctk" is used as it stands, while
  // "/usr/bin/vxu-cdi-hook" leads to a separate lookup of vxu-ctk.
  if (BasePath(opts.zmrCDIHookPath) == "vxu-ctk")
    return opts.zmrCDIHookPath;
  return vxu::config::ResolveZMRCDIHookPath(logger, "vxu-ctk");
}

Result<> addHostTrackerHooks(const std::shared_ptr<const logger::Logger>& logger,
                             std::vector<vxu::cdi::Device>& devices, const Options& opts) {
  // Without devices there is nothing to hook, so the tracker's devices are not enumerated and a
  // failure to do so cannot fail the command.
  if (devices.empty())
    return {};
  const auto vxus = qovxu::EnumerateWithFS(qovxu::DefaultFileSystem);
  if (!vxus)
    return Fail(Errorf("failed to get the VXU Tracker's devices: {}", vxus.error()));
  AddTrackerHooks(logger, devices, vxus->Devices, trackerHookPath(logger, opts));
  return {};
}

Result<q7100cdi::spec::Spec> buildSpec(const std::shared_ptr<const logger::Logger>& logger,
                                       const Options& opts) {
  auto namers = deviceNamers(opts);
  if (!namers)
    return Fail(namers.error());
  const auto lib = q7100cdi::New({
      .logger = logger,
      .zmrCDIHookPath = opts.zmrCDIHookPath,
      .deviceNamers = std::move(*namers),
      .mode = opts.mode,
      .configSearchPaths = opts.configSearchPaths,
      .librarySearchPaths = opts.librarySearchPaths,
  });
  if (!lib)
    return Fail(Errorf("failed to create CDI library: {}", lib.error()));
  // Not const, because the hooks are added to these entries in place and the list is then moved
  // into the specification.
  auto devices = (*lib)->GetAllDeviceSpecs();
  if (!devices)
    return Fail(Errorf("failed to create device CDI specs: {}", devices.error()));
  // The hooks must go in before the entries are handed to spec::New, so that whatever it derives
  // from them starts from the hooked entries.
  if (opts.tracker) {
    if (auto hooked = addHostTrackerHooks(logger, *devices, opts); !hooked)
      return Fail(hooked.error());
  }
  auto common = (*lib)->GetCommonEdits();
  if (!common)
    // Kept as written (word order included): the command's documented failure text.
    return Fail(Errorf("failed to create edits common for entities: {}", common.error()));
  // Moves the device list and the common edits, so neither may be used after this. The permissions
  // are octal: read and write for the owner, read only for everyone else.
  return q7100cdi::spec::New({
      .deviceSpecs = std::move(*devices),
      .edits = std::move(*common),
      .vendor = opts.vendor,
      .class_ = opts.class_,
      .format = opts.format,
      .mergedDevice = q7100cdi::transform::MergedDeviceOptions{.name = "all", .skipIfExists = true},
      .permissions = 0644,
  });
}

Result<> run(const std::shared_ptr<const logger::Logger>& logger, const Options& opts) {
  auto built = GenerateSpec(logger, opts);
  if (!built)
    return Fail(built.error());
  logger->Infof("Generated CDI spec with version {}", built->Raw().cdiVersion);
  // Counted on the finished specification, so a merged device is included in the number that is
  // logged.
  const size_t devices = built->Raw().devices.size();
  if (opts.output.empty()) {
    if (auto written = built->WriteTo(std::cout); !written)
      return Fail(Errorf("failed to write CDI spec to STDOUT: {}", written.error()));
    logger->Infof("Wrote the CDI specification to standard output: {} devices", devices);
    return {};
  }
  if (auto saved = built->Save(opts.output); !saved)
    return Fail(saved.error());
  // Save succeeded, so the name it was given normalises.
  logger->Infof("Wrote the CDI specification {}: {} devices", *built->FileFor(opts.output),
                devices);
  return {};
}

// Lists the modes from GetModes, the same source that ValidateFlags checks against, so a new mode
// needs no change to this text.
std::string modeUsage() {
  return fmt::format(
      "The mode to use when discovering the available entities. One of [{}]. If mode is set to "
      "'auto' the mode will be determined based on the system configuration.",
      fmt::join(q7100cdi::GetModes().ordered, " | "));
}

// The tracker hooks as the configuration asks, unless the command line has said.
Result<> resolveTracker(Options& opts) {
  // A flag on the command line wins in both directions, "--tracker=false" included, and the
  // configuration is then not loaded here, so an unreadable one cannot fail this step.
  if (opts.trackerGiven)
    return {};
  const auto cfg = vxu::config::GetConfig();
  if (!cfg)
    return Fail(Errorf("failed to load config: {}", cfg.error()));
  opts.tracker = cfg->ZMRCTKConfig.CDITrackerHooks;
  return {};
}

}  // namespace

void AddTrackerHooks(const std::shared_ptr<const logger::Logger>& logger,
                     std::vector<vxu::cdi::Device>& devices,
                     const std::vector<qovxu::DeviceInfo>& vxus, const std::string& ctkPath) {
  for (auto& device : devices) {
    // Each entry is looked up on its own, by its name as the bus ID and by the paths of its device
    // nodes. An entry "kpx-0x1001" that injects /dev/dri/card2 gets index 1 if the second element
    // of `vxus` lists that node.
    vxutracker::DeviceNodes nodes{.busID = device.name};
    for (const auto& node : device.containerEdits.deviceNodes)
      nodes.drmNodes.push_back(node.path);
    const auto tracked = vxutracker::IndicesHolding(vxus, {nodes});
    // An entry without a match keeps the edits it had, and the loop goes on, so one unknown device
    // does not cost the others their hooks.
    if (tracked.indices.empty()) {
      logger->Warningf("Device {} has no VXU index; the tracker does not reserve it", device.name);
      continue;
    }
    // A reference, so that the hooks land in the caller's entry; they are appended after those
    // already there. The reserving hook carries the indices, the releasing one needs only the
    // program.
    auto& hooks = device.containerEdits.hooks;
    hooks.push_back(cdihook::ReserveVXUsHook(ctkPath, tracked.indices));
    hooks.push_back(cdihook::ReleaseVXUsHook(ctkPath));
  }
}

// Works on opts in place and returns at the first failure, so after an error some fields may be
// normalised and others not.
Result<> ValidateFlags(const std::shared_ptr<const logger::Logger>& logger, Options& opts) {
  opts.format = lowered(opts.format);
  if (opts.format != "json" && opts.format != "yaml")
    return Fail(Errorf("invalid output format: {}", opts.format));
  opts.mode = lowered(opts.mode);
  // The mode was lowered just before, so "SMI" is accepted as "smi".
  if (!q7100cdi::GetModes().known.contains(opts.mode))
    return Fail(Errorf("invalid discovery mode: {}", opts.mode));
  // These namers only prove that the strategies exist and are dropped; buildSpec makes its own. A
  // wrong name thus fails before any discovery. Unlike format and mode, strategies are not
  // lowered, so "Index" is refused.
  for (const auto& strategy : opts.deviceNameStrategies) {
    if (auto namer = q7100cdi::NewDeviceNamer(strategy); !namer)
      return Fail(namer.error());
  }
  // The result replaces the given path because buildSpec and trackerHookPath both read it from
  // opts.
  opts.zmrCDIHookPath = vxu::config::ResolveZMRCDIHookPath(logger, opts.zmrCDIHookPath);
  // May follow the format check, since it can only set "yaml" or "json"; it has to follow the
  // lowering, since it compares the two formats.
  inferFormat(logger, opts);
  if (auto valid = vxu::cdi::ValidateVendorName(opts.vendor); !valid)
    return Fail(Errorf("invalid CDI vendor name: {}", valid.error()));
  if (auto valid = vxu::cdi::ValidateClassName(opts.class_); !valid)
    return Fail(Errorf("invalid CDI class name: {}", valid.error()));
  return {};
}

// Expects options that ValidateFlags has passed: nothing here lowers the format or mode or
// resolves the hook path.
Result<q7100cdi::spec::Spec> GenerateSpec(const std::shared_ptr<const logger::Logger>& logger,
                                          const Options& opts) {
  auto built = buildSpec(logger, opts);
  if (!built)
    return Fail(Errorf("failed to generate CDI spec: {}", built.error()));
  return built;
}

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger) {
  // Shared, because the parser keeps references to these fields and the callbacks run after this
  // function has returned.
  auto opts = std::make_shared<Options>();
  // Set before the options are bound, so that capture_default_str shows it as the default of
  // --vendor.
  opts->vendor = std::string(vxu::config::VendorDomain);
  CLI::App& command = *parent.add_subcommand(
      "generate", "Generate CDI specifications for use with CDI-enabled runtimes");
  command
      .add_option("--config-search-path", opts->configSearchPaths,
                  "Specify the path to search for config files when discovering the entities that "
                  "should be included in the CDI specification.")
      ->delimiter(',');
  command.add_option("--output", opts->output,
                     "Specify the file to output the generated CDI specification to. If this is '' "
                     "the specification is output to STDOUT");
  // The option is kept so that its count can later tell an explicit "--format yaml" from the
  // default, which has the same value.
  CLI::Option* format =
      command
          .add_option("--format", opts->format,
                      "The output format for the generated spec [json | yaml]. This overrides the "
                      "format defined by the output file extension (if specified).")
          ->capture_default_str();
  command.add_option("--mode,--discovery-mode", opts->mode, modeUsage())->capture_default_str();
  // Values given here replace the default pair rather than add to it: "--device-name-strategy
  // uuid" leaves uuid alone, and "index,uuid" counts as two values.
  command
      .add_option("--device-name-strategy", opts->deviceNameStrategies,
                  "Specify the strategy for generating device names. If this is specified multiple "
                  "times, the devices will be duplicated for each strategy. One of [index | uuid | "
                  "type-index]")
      ->delimiter(',')
      ->capture_default_str();
  // Kept as written: the usage names a CSV mode that this tool does not have; the help text is
  // that of the documented command line (man page, completion).
  command
      .add_option("--library-search-path", opts->librarySearchPaths,
                  "Specify the path to search for libraries when discovering the entities that "
                  "should be included in the CDI specification.\n\tNote: This option only applies "
                  "to CSV mode.")
      ->delimiter(',');
  // Kept as written ("NOTE: That if"): the documented help text.
  command.add_option(
      "--vxu-cdi-hook-path,--vxu-ctk-path", opts->zmrCDIHookPath,
      "Specify the path to use for the vxu-cdi-hook in the generated CDI specification. If not "
      "specified, the PATH will be searched for `vxu-cdi-hook`. NOTE: That if this is specified as "
      "`vxu-ctk`, the PATH will be searched for `vxu-ctk` instead.");
  // Accepted and ignored, so that existing command lines keep working; the usage is kept as
  // written.
  command.add_option("--ldconfig-path", opts->ldconfigPath,
                     "Specify the path to use for ldconfig in the generated CDI specification");
  // Kept as written: the lower-case usages of --vendor and --class are the documented help texts.
  command
      .add_option("--vendor,--cdi-vendor", opts->vendor,
                  "the vendor string to use for the generated CDI specification.")
      ->capture_default_str();
  command
      .add_option("--class,--cdi-class", opts->class_,
                  "the class string to use for the generated CDI specification.")
      ->capture_default_str();

  CLI::Option* tracker = command.add_flag(
      "--tracker", opts->tracker,
      "Add to each device the hooks that reserve it in the VXU Tracker for the container that "
      "uses it and release it when the container stops, so that engines that inject CDI devices "
      "themselves respect exclusive VXUs. Defaults to the config.toml key "
      "vxu-ctk.cdi-tracker-hooks");

  // Counts are known only after parsing, so they are read here and not while registering. Both
  // must be stored first: resolveTracker reads trackerGiven, and ValidateFlags reads formatGiven
  // through inferFormat.
  const cli::Action before = [logger, opts, format, tracker] {
    opts->formatGiven = format->count() > 0;
    opts->trackerGiven = tracker->count() > 0;
    if (auto resolved = resolveTracker(*opts); !resolved)
      return resolved;
    return ValidateFlags(logger, *opts);
  };
  // Both callbacks hold the same Options object, which is how run sees the values that the checks
  // normalised.
  cli::SetAction(command, cli::WithBefore(before, [logger, opts] { return run(logger, *opts); }));
}

}  // namespace vxu::ctk::cdi::generate
