// The KFD topology: one properties file per compute agent, from which the render minor number and
// the unique id of every VXU are read.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "internal/base/error.h"
#include "internal/qovxu/filesystem.h"

namespace vxu::qovxu {

// Render minor number -> unique id (its decimal digits).
using RenderMinorMap = std::map<int, std::string>;

inline constexpr std::string_view defaultKFDRoot = "/sys/class/kfd/kfd";

// "drm_render_minor\s(\d+)" and "unique_id\s(\d+)", unanchored, compiled once.
const re2::RE2& RenderMinorExpression();
const re2::RE2& UniqueIdExpression();

// The render minors and unique ids of the topology nodes under `kfdRoot` (default
// defaultKFDRoot). Nodes without a positive render minor (CPU nodes) or without a unique id are
// left out; a missing topology gives an empty map.
RenderMinorMap GetDevIdsFromTopology(const std::shared_ptr<const FileSystem>& fs,
                                     const std::optional<std::string>& kfdRoot = std::nullopt);

// Capture group 1 of `expression` on the first line of the file at `path` where it matches,
// parsed as an integer (a leading zero selects octal) or returned as text. No matching line is
// the error "property not found in <path>".
Result<std::int64_t> ParseTopologyProperties(const std::shared_ptr<const FileSystem>& fs,
                                             const std::string& path, const re2::RE2& expression);
Result<std::string> ParseTopologyPropertiesString(const std::shared_ptr<const FileSystem>& fs,
                                                  const std::string& path,
                                                  const re2::RE2& expression);

}  // namespace vxu::qovxu
