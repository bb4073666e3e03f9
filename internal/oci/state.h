// The OCI container state that a low-level runtime passes to hooks on standard input, and the
// way from it to the container's specification and root file system.
#pragma once

#include <istream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "internal/base/error.h"
#include "internal/oci/spec.h"

namespace vxu::oci {

struct State {
  std::string Version;                             // "ociVersion"
  std::string ID;                                  // "id"
  std::string Status;                              // "status"
  int Pid = 0;                                     // "pid", omitted when 0
  std::string Bundle;                              // "bundle"
  std::map<std::string, std::string> Annotations;  // "annotations", omitted when empty

  nlohmann::ordered_json ToJson() const;

  // The bundle's config.json.
  Result<Specification> LoadSpec() const;
  // The root path of the specification; a relative one is taken under the bundle directory.
  Result<std::string> GetContainerRoot() const;
};

// Reads the state from the file `name`, or from standard input when `name` is "" or "-".
Result<State> LoadContainerState(const std::string& name);
Result<State> ReadContainerState(std::istream& in);

}  // namespace vxu::oci
