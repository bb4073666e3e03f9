// The version text that every program prints.
#pragma once

#include <string>
#include <vector>

namespace vxu::info {

// The version, then "commit: <revision>" when the build knows its revision, then `extraLines`,
// joined with "\n" and without a final line break.
std::string GetVersionString(const std::vector<std::string>& extraLines = {});

}  // namespace vxu::info
