// Opening a file for reading with the system's reason on failure.
#pragma once

#include <fstream>
#include <string>

#include "internal/base/error.h"

namespace vxu::oci {

Result<std::ifstream> openForReading(const std::string& path);

}  // namespace vxu::oci
