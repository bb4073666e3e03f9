/*
 * Checks the toolkit's configuration file, the device tracker and the hook program, each with its
 * own function and no shared state. Each function asks its questions in order and returns at the
 * first finding, because the later questions only make sense once the earlier ones have passed.
 * ConfigCheck judges a result that the caller has already loaded, while TrackerCheck and HookCheck
 * look things up themselves. The tracker is only queried, with its prune as a dry run, and repairs
 * are left to the commands named in the fixes.
 */
#include "cmd/vxu-ctk/info/toolkit_checks.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "internal/config/fields.h"
#include "internal/config/hook_path.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::ctk::info {
namespace {

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The test for a regular file is needed because access with X_OK also succeeds on a directory that
// may be searched.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Check ConfigCheck(const std::string& path, const Result<config::Config>& loaded) {
  // Comes first because the code below dereferences `loaded`, which holds no configuration after
  // an error.
  if (!loaded) {
    return Failed("config", fmt::format("{} is invalid: {}", path, loaded.error()),
                  fmt::format("mend the line named (vxu-ctk config --config={} shows it), or start "
                              "again from vxu-ctk config default --output={}",
                              path, path));
  }
  // Loading succeeded without a file, so the values are the defaults and there is nothing in a
  // file to examine.
  if (!exists(path))
    return Ok("config", fmt::format("no {}: the defaults apply", path));
  // Values the file holds that the programs reject when they read them, at the next container.
  const auto rejected = config::ValuesNotAllowed(*loaded);
  if (!rejected.empty()) {
    std::vector<std::string> texts;
    std::string sets;
    // Each rejected value adds a text to the message and a --set to the fix, so one command can
    // mend them all. Two keys a and b give "--set a=<value> --set b=<value>", with the values left
    // for the operator to fill in.
    for (const auto& value : rejected) {
      texts.push_back(
          fmt::format("{} = \"{}\" is none of {}", value.key, value.value, value.allowed->Text()));
      sets += fmt::format(" --set {}=<value>", value.key);
    }
    return Failed("config", fmt::format("{}: {}", path, fmt::join(texts, "; ")),
                  fmt::format("vxu-ctk config --config={}{} --in-place", path, sets));
  }
  return Ok("config",
            fmt::format("{} is valid; mode {}", path, loaded->ZMRContainerRuntimeConfig.Mode));
}

Check TrackerCheck(const vxutracker::TrackerFiles& files) {
  // The state file marks use of the tracker: without it the host's devices are not even listed.
  if (!exists(files.state))
    return Ok("tracker", fmt::format("not in use (no {})", files.state));
  std::vector<std::string> said;
  const vxutracker::Tracker tracker(
      files, vxutracker::HostDevices(),
      [&said](std::string_view message) { said.emplace_back(message); });
  const auto status = tracker.Status();
  if (!status) {
    return Failed("tracker",
                  fmt::format("the state {} is invalid: {}", files.state, status.error()),
                  "vxu-ctk vxu-tracker reset (it also drops the exclusive settings)");
  }
  // Asked before the device comparison, so a disabled tracker is ok even when its recorded devices
  // no longer match the host.
  if (!status->enabled)
    return Ok("tracker", fmt::format("disabled; state {}", files.state));
  if (!status->devicesValid) {
    return Failed("tracker",
                  fmt::format("the devices recorded in {} are not the host's", files.state),
                  "vxu-ctk vxu-tracker reset, then make the exclusive devices exclusive again");
  }
  // The dry run yields the ids of containers that are gone without releasing their devices, so
  // this check changes nothing.
  const auto gone = tracker.Prune(/*dryRun=*/true);
  if (!gone) {
    // Only a warning: the state has been read and its devices match, and just the question about
    // the holders stays open.
    return Warn("tracker",
                fmt::format("cannot ask whether the holders still exist: {}", gone.error()),
                "vxu-ctk vxu-tracker status lists them");
  }
  std::size_t holders = 0;
  std::vector<std::string> blocked;  // exclusive devices held by a container that is gone
  for (const auto& device : status->devices) {
    // Counts reservations, not containers: one container that holds two devices adds 2.
    holders += device.containerIds.size();
    const bool heldByGone = std::ranges::any_of(device.containerIds, [&](const std::string& id) {
      return std::ranges::find(*gone, id) != gone->end();
    });
    // Only exclusive devices are collected, as a stale holder there keeps others out. If container
    // x is gone and holds shared device 0 and exclusive device 1, the list is "1" and the check
    // fails; if it holds only device 0, the list is empty and the check warns.
    if (heldByGone && device.accessibility == vxutracker::ExclusiveAccess)
      blocked.push_back(std::to_string(device.index));
  }
  if (!gone->empty()) {
    const std::string message = fmt::format(
        "held for containers that no longer exist: {}{}", fmt::join(*gone, " "),
        blocked.empty() ? ""
                        : fmt::format(", so exclusive devices {} are refused to every container",
                                      fmt::join(blocked, ",")));
    const std::string fix = "vxu-ctk vxu-tracker prune (--dry-run lists what it releases)";
    if (blocked.empty())
      return Warn("tracker", message, fix);
    return Failed("tracker", message, fix);
  }
  return Ok("tracker", fmt::format("enabled; {} devices, {} reservations; state {}",
                                   status->devices.size(), holders, files.state));
}

// Tests the path after it has been resolved rather than the raw configured value, so the message
// names the program that would really be run.
Check HookCheck(const std::shared_ptr<const logger::Logger>& logger, const config::Config& cfg) {
  const std::string path = config::ResolveZMRCDIHookPath(logger, cfg.ZMRCTKConfig.Path);
  if (isExecutableFile(path))
    return Ok("hook", fmt::format("injected hooks run {}", path));
  return Failed("hook",
                fmt::format("injected hooks would run {}, which is not an executable file", path),
                "install the toolkit so that /usr/bin/vxu-ctk exists, or name the program: "
                "vxu-ctk config --set vxu-ctk.path=<path> --in-place");
}

}  // namespace vxu::ctk::info
