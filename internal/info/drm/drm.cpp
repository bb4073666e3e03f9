#include "internal/info/drm/drm.h"

#include <fmt/format.h>

#include "internal/base/path.h"
#include "internal/lookup/glob.h"

namespace vxu::info::drm {

Result<std::vector<std::string>> GetDeviceNodesByBusID(const std::string& busID,
                                                       const std::string& devicesDir) {
  const std::string drmDir = JoinPath({devicesDir, busID, "drm"});
  auto entries = lookup::Glob(fmt::format("{}/*", drmDir));
  if (!entries)
    return Fail(entries.error());
  std::vector<std::string> nodes;
  nodes.reserve(entries->size());
  // An entry's name is one plain path element (never "." or ".."), so it is appended as it is:
  // joining and cleaning the path again cost more than listing the directory.
  for (const auto& entry : *entries)
    nodes.push_back("/dev/dri/" + BasePath(entry));
  return nodes;
}

}  // namespace vxu::info::drm
