#include "cmd/vxu-ctk/info/toolkit_checks.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "internal/config/hook_path.h"
#include "internal/vxu-tracker/devices.h"
#include "internal/vxu-tracker/state.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::ctk::info {
namespace {

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Check ConfigCheck(const std::string& path, const Result<config::Config>& loaded) {
  if (!loaded) {
    return Failed("config", fmt::format("{} is invalid: {}", path, loaded.error()),
                  fmt::format("mend the line named (vxu-ctk config --config={} shows it), or start "
                              "again from vxu-ctk config default --output={}",
                              path, path));
  }
  if (!exists(path))
    return Ok("config", fmt::format("no {}: the defaults apply", path));
  return Ok("config",
            fmt::format("{} is valid; mode {}", path, loaded->ZMRContainerRuntimeConfig.Mode));
}

Check TrackerCheck(const std::string& stateFile) {
  if (!exists(stateFile))
    return Ok("tracker", fmt::format("not in use (no {})", stateFile));
  const auto state = vxutracker::StateFile(stateFile).Read();
  if (!state) {
    return Failed("tracker", fmt::format("the state {} is invalid: {}", stateFile, state.error()),
                  "vxu-ctk vxu-tracker reset (it also drops the exclusive settings)");
  }
  if (!state->Enabled)
    return Ok("tracker", fmt::format("disabled; state {}", stateFile));

  std::vector<std::string> said;
  const vxutracker::DeviceSnapshot devices(vxutracker::hostDevices());
  const auto valid = vxutracker::validateVXUsInfoFrom(
      devices, state->VXUsInfo, [&said](std::string_view message) { said.emplace_back(message); });
  if (!valid || !*valid) {
    const std::string reason =
        !valid ? valid.error().Text() : fmt::format("{}", fmt::join(said, " "));
    return Failed(
        "tracker",
        fmt::format("the devices recorded in {} are not the host's: {}", stateFile, reason),
        "vxu-ctk vxu-tracker reset, then make the exclusive devices exclusive again");
  }
  std::size_t holders = 0;
  for (const auto& [index, status] : state->VXUsStatus)
    holders += status.ContainerIds.size();
  return Ok("tracker", fmt::format("enabled; {} devices, {} reservations; state {}",
                                   state->VXUsStatus.size(), holders, stateFile));
}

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
