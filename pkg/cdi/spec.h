// The CDI specification: one file's worth of devices of a single kind (vendor/class), each with
// the container edits it brings, and the edits shared by every device of the file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pkg/cdi/container_edits.h"

namespace vxu::cdi {

struct Device {
  std::string name;
  std::map<std::string, std::string> annotations;
  ContainerEdits containerEdits;
  bool operator==(const Device&) const = default;
};

struct Spec {
  std::string cdiVersion;
  std::string kind;  // vendor "/" class
  std::map<std::string, std::string> annotations;
  std::vector<Device> devices;
  ContainerEdits containerEdits;
  bool operator==(const Spec&) const = default;
};

}  // namespace vxu::cdi
