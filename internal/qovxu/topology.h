// The KFD topology: one properties file per compute agent, from which the render minor number and
// the unique id of every VXU are read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/qovxu/filesystem.h"

namespace vxu::qovxu {

// Render minor number -> unique id (its decimal digits).
using RenderMinorMap = std::map<int, std::string>;

inline constexpr std::string_view DefaultKFDRoot = "/sys/class/kfd/kfd";

// The two properties read from each node.
inline constexpr std::string_view RenderMinorProperty = "drm_render_minor";
inline constexpr std::string_view UniqueIdProperty = "unique_id";

// The render minors and unique ids of the topology nodes under `kfdRoot` (default
// DefaultKFDRoot). Nodes without a positive render minor (CPU nodes) or without a unique id are
// left out; a missing topology gives an empty map.
RenderMinorMap GetDevIdsFromTopology(const std::shared_ptr<const FileSystem>& fs,
                                     const std::optional<std::string>& kfdRoot = std::nullopt);

// The value of `property` in the file at `path`: the digits that follow the property's name and
// one blank, tab, form feed or carriage return on the first line that holds them, anywhere in the
// line (what the unanchored expression "<property>\s(\d+)" captures), parsed as an integer (a
// leading zero selects octal) or returned as text. No such line is the error "property not found in
// <path>".
Result<std::int64_t> ParseTopologyProperties(const std::shared_ptr<const FileSystem>& fs,
                                             const std::string& path, std::string_view property);
Result<std::string> ParseTopologyPropertiesString(const std::shared_ptr<const FileSystem>& fs,
                                                  const std::string& path,
                                                  std::string_view property);

}  // namespace vxu::qovxu
