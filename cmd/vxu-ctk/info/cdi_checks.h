// The CDI specifications that the runtime's CDI mode and CDI-aware engines read: present, valid,
// what `cdi generate` would write now, and no device named in two directories.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/vxu-ctk/info/report.h"
#include "internal/base/error.h"

namespace vxu::ctk::info {

struct CdiSetup {
  std::vector<std::string> specDirs;  // as config.toml lists them, lowest priority first
  std::string kind;                   // the kind that `cdi generate` writes
  bool cdiMode = false;               // the runtime's mode is "cdi": a missing file fails
  // What `cdi generate --output=<file>` would write to the file now.
  std::function<Result<std::string>(const std::string& file)> generated;
};

// "cdi.valid", "cdi.present", "cdi.current" and "cdi.duplicates".
std::vector<Check> CdiChecks(const CdiSetup& setup);

}  // namespace vxu::ctk::info
