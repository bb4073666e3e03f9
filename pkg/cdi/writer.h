// Writing a CDI specification file so that readers only ever see a whole, valid file.
#pragma once

#include <string>

#include "internal/base/error.h"
#include "pkg/cdi/spec.h"

namespace vxu::cdi {

// Validates the specification and refuses an invalid one; encodes it as JSON when `path` ends in
// ".json" and as YAML otherwise; creates the missing directories (mode 0755); writes a
// temporary file beside the target and renames it over the target. A new file gets mode 0644
// (less the umask), a replaced one keeps its mode: callers that want another set it afterwards.
Result<> WriteSpecFile(const Spec& spec, const std::string& path);

}  // namespace vxu::cdi
