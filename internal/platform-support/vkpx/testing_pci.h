// Test support: a PCI device of the machine running the test, so that a device under test has a
// real sysfs directory for its discoverer to find.
#pragma once

#include <filesystem>
#include <string>

namespace vxu::platformsupport::vkpx::testing {

// The bus ID of the first entry of /sys/bus/pci/devices; empty when the machine shows none.
inline std::string MachinePCIDevice() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/pci/devices", error))
    return entry.path().filename().string();
  return "";
}

}  // namespace vxu::platformsupport::vkpx::testing
