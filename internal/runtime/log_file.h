// Opening a log file of the runtime. Files are opened close-on-exec: when the low-level runtime
// replaces the process they close by themselves.
#pragma once

#include <optional>
#include <string>

#include "internal/base/error.h"
#include "internal/base/unique_fd.h"

namespace vxu::runtime {

// Nullopt for "" and "/dev/null" (nothing to open); otherwise a descriptor open for appending,
// with missing parent directories created (0755) and the file created if missing (0644).
Result<std::optional<UniqueFd>> CreateLogFile(const std::string& path);

}  // namespace vxu::runtime
