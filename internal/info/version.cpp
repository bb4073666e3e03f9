/*
 * Collects the version text as separate lines and joins them at the end, so an absent revision
 * leaves no blank line behind.
 */
#include "internal/info/version.h"

#include <fmt/format.h>

#include "internal/info/build_version.h"

namespace vxu::info {

std::string GetVersionString(const std::vector<std::string>& extraLines) {
  std::vector<std::string> lines{build::version};
  if (!std::string_view(build::revision).empty())
    lines.push_back(fmt::format("commit: {}", build::revision));
  lines.insert(lines.end(), extraLines.begin(), extraLines.end());
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace vxu::info
