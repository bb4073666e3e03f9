/*
 * Checks the driver, the device nodes and the management tool, in that order. The three checks
 * share no state and each one runs whatever the others found, so one cause, such as a driver that
 * is not loaded, can show up in several results. Each returns the first problem it meets, with a
 * fix.
 */
#include "cmd/vxu-ctk/info/host_checks.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "internal/qovxu/qovxu.h"
#include "pkg/q7100smi/q7100smi.h"

namespace vxu::ctk::info {
namespace {

constexpr std::string_view moduleDir = "/sys/module/qovxu";
constexpr std::string_view kfdNode = "/dev/kfd";
constexpr std::string_view reloadDriver =
    "load the driver (modprobe qovxu) and check its kernel log";

// The type matters as well as the existence: a regular file or directory left at a node's path is
// rejected like a missing one.
bool isCharacterDevice(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// Linux keeps a directory under /sys/module for a loaded module, so one stat answers the question
// without running a program.
Check driverCheck() {
  struct stat info {};
  if (::stat(std::string(moduleDir).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return Ok("driver", "qovxu is loaded");
  return Failed("driver", fmt::format("the qovxu driver is not loaded (no {})", moduleDir),
                std::string(reloadDriver));
}

// A failed listing and an empty list are reported apart, since the first carries an error to show,
// but both point to the driver. Nodes are looked at only once there is at least one device.
Check devicesCheck() {
  const auto devices = qovxu::GetQoVXUs();
  if (!devices)
    return Failed("devices", fmt::format("cannot list the devices: {}", devices.error()),
                  std::string(reloadDriver));
  if (devices->empty())
    return Failed("devices", "no VXU device is bound to the qovxu driver",
                  std::string(reloadDriver));
  // The kfd node is listed once for the whole host, followed by the DRM nodes of each device: two
  // devices with two DRM nodes each give 1 + 2 * 2 = 5 paths.
  std::vector<std::string> nodes{std::string(kfdNode)};
  for (const auto& device : *devices)
    nodes.insert(nodes.end(), device.DrmDevices.begin(), device.DrmDevices.end());
  std::vector<std::string> missing;
  // Goes through the whole list before reporting, so the operator sees all the missing nodes in
  // one run.
  for (const auto& node : nodes) {
    if (!isCharacterDevice(node))
      missing.push_back(node);
  }
  if (!missing.empty()) {
    return Failed("devices",
                  fmt::format("{} VXUs, but these device nodes are missing or not character "
                              "devices: {}",
                              devices->size(), fmt::join(missing, " ")),
                  "let udev create the nodes (udevadm trigger --subsystem-match=drm "
                  "--subsystem-match=kfd) or reload the driver");
  }
  return Ok("devices",
            fmt::format("{} VXUs, device nodes {}", devices->size(), fmt::join(nodes, " ")));
}

// Creating the command object is the test: an error from it becomes the failure. A count of 0 is
// still ok here, as devicesCheck is the one that fails on an empty host.
Check smiCheck(const std::shared_ptr<const logger::Logger>& logger) {
  const auto tool = q7100smi::NewSmiCommand(logger);
  if (!tool)
    return Failed("qo-smi", fmt::format("the management tool does not answer: {}", tool.error()),
                  "install the driver's tools so that qo-smi is in /opt/tarvex/bin, "
                  "/usr/local/tarvex/bin or on PATH, and run it by hand to see why it fails");
  return Ok("qo-smi", fmt::format("lists {} devices", (*tool)->DeviceGetCount()));
}

}  // namespace

std::vector<Check> HostChecks(const std::shared_ptr<const logger::Logger>& logger) {
  // Elements of a braced list are evaluated from left to right, so the checks run in the order in
  // which they are reported.
  return {driverCheck(), devicesCheck(), smiCheck(logger)};
}

}  // namespace vxu::ctk::info
