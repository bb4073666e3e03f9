#include "internal/qovxu/qovxu.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <type_traits>

#include "internal/base/path.h"
#include "internal/base/strings.h"

namespace vxu::qovxu {
namespace {

constexpr std::string_view renderPrefix = "renderD";

// Decimal text, as a whole, with an optional sign where `Integer` has one; nullopt otherwise.
template <typename Integer>
std::optional<Integer> parseDecimal(std::string_view text) {
  // std::from_chars accepts a minus but no plus, so a plus is removed first. "+-5" is left alone,
  // since stripping it would make it parse as -5.
  if (std::is_signed_v<Integer> && text.starts_with('+') && !text.starts_with("+-")) {
    text.remove_prefix(1);
  }
  Integer value{};
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Requiring the end to be reached rejects "12a"; empty and overflowing text is reported through
  // err.
  if (err != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// The minor of a render node name ("renderD129" -> 129); 0 when the suffix is not a number.
int renderMinorOf(std::string_view name) {
  // The name must start with renderPrefix, because removing more characters than it has is
  // undefined; both callers check this first.
  name.remove_prefix(renderPrefix.size());
  return parseDecimal<int>(name).value_or(0);
}

std::string lowerTrimmed(std::string_view text) {
  std::string out = std::string(TrimSpace(text));
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// `dir` is a match of the device patterns, a clean path, so the file's name is simply appended:
// cleaning the joined path again, or formatting it, cost more than reading the file.
std::string partitionType(const FileSystem& fs, const std::string& dir) {
  const auto read = [&](std::string_view file) {
    std::string path = dir;
    path += '/';
    path += file;
    auto content = fs.ReadFile(path);
    return content ? lowerTrimmed(*content) : std::string();
  };
  // Contents "SPX\n" and "NPS1\n" give "spx_nps1". An unreadable file counts as empty, so "_"
  // alone means neither had a value, while one value on its own keeps the underscore.
  std::string type = read("current_compute_partition") + "_" + read("current_memory_partition");
  return type == "_" ? "" : type;
}

// The record's sort key: the minor of its first render node, 0 without one.
int recordRenderMinor(const DeviceInfo& info) {
  for (const auto& node : info.DrmDevices) {
    const std::string name = BasePath(node);
    if (name.starts_with(renderPrefix))
      return renderMinorOf(name);
  }
  return 0;
}

// A device and the directory it was found in.
struct FoundDevice {
  DeviceInfo info;
  std::string dir;
};

struct DeviceGroups {
  std::vector<std::string> uniqueIds;  // in order of first appearance
  std::map<std::string, std::vector<FoundDevice>> devices;

  void add(const std::string& uniqueId, FoundDevice found) {
    auto [group, added] = devices.try_emplace(uniqueId);
    if (added)
      uniqueIds.push_back(uniqueId);
    group->second.push_back(std::move(found));
  }
};

// Adds the device in `dir` to its unique id's group; a directory without a render node known to
// the topology is not a VXU device.
void examineDeviceDir(const FileSystem& fs, const std::string& dir, const RenderMinorMap& minors,
                      DeviceGroups& groups) {
  const std::string type = partitionType(fs, dir);
  DeviceInfo info{{}, type};
  int renderMinor = 0;
  for (const auto& name : fs.List(dir + "/drm")) {
    if (name.starts_with("card") || name.starts_with(renderPrefix)) {
      info.DrmDevices.push_back("/dev/dri/" + name);
    }
    if (name.starts_with(renderPrefix))
      renderMinor = renderMinorOf(name);
  }
  const auto uniqueId = minors.find(renderMinor);
  if (info.DrmDevices.empty() || renderMinor <= 0 || uniqueId == minors.end())
    return;
  groups.add(uniqueId->second, FoundDevice{std::move(info), dir});
}

}  // namespace

namespace {

void putInIndexOrder(DeviceGroups& groups, Enumeration& found) {
  for (const auto& uniqueId : groups.uniqueIds) {
    auto& group = groups.devices[uniqueId];
    std::ranges::stable_sort(
        group, {}, [](const FoundDevice& device) { return recordRenderMinor(device.info); });
    for (auto& device : group) {
      found.Devices.push_back(std::move(device.info));
      found.Directories.push_back(std::move(device.dir));
    }
  }
}

UniqueIdIndexMap uniqueIdIndices(const std::vector<DeviceInfo>& devices,
                                 const RenderMinorMap& minors) {
  UniqueIdIndexMap indices;
  for (size_t i = 0; i < devices.size(); ++i) {
    const auto& nodes = devices[i].DrmDevices;
    const auto render = std::ranges::find_if(
        nodes, [](const std::string& node) { return node.find(renderPrefix) != node.npos; });
    // A device skipped here or below stays in the list and still uses up its index, so the
    // positions of later devices do not shift.
    if (render == nodes.end())
      continue;
    std::string name = BasePath(*render);
    if (name.starts_with(renderPrefix))
      name.erase(0, renderPrefix.size());
    const auto minor = parseDecimal<int>(name);
    const auto uniqueId = minor ? minors.find(*minor) : minors.end();
    if (uniqueId == minors.end())
      continue;
    const auto value = parseDecimal<std::uint64_t>(uniqueId->second);
    if (!value)
      continue;
    // The topology's id is decimal text, while the map is keyed by hexadecimal: "255" is stored
    // under both "0xff" and "ff". Devices sharing an id add to the same list, in ascending order.
    const std::string hex = fmt::format("{:x}", *value);
    indices["0x" + hex].push_back(static_cast<int>(i));
    indices[hex].push_back(static_cast<int>(i));
  }
  return indices;
}

}  // namespace

Result<Enumeration> EnumerateWithFS(const std::shared_ptr<const FileSystem>& fs) {
  if (auto status = fs->Stat(std::string(ModuleDriversDir)); !status) {
    return Fail(status.error());
  }
  const RenderMinorMap minors = GetDevIdsFromTopology(fs);
  auto dirs = fs->Glob(std::string(PciDevicesPattern));
  if (!dirs) {
    std::fputs(fmt::format("Failed to find qovxu driver directories: {}\n", dirs.error()).c_str(),
               stdout);
    return Fail(dirs.error());
  }
  if (auto partitions = fs->Glob(std::string(PartitionDevicesPattern))) {
    dirs->insert(dirs->end(), partitions->begin(), partitions->end());
  }
  DeviceGroups groups;
  for (const auto& dir : *dirs)
    examineDeviceDir(*fs, dir, minors, groups);
  Enumeration found;
  putInIndexOrder(groups, found);
  found.UniqueIds = uniqueIdIndices(found.Devices, minors);
  return found;
}

Result<std::vector<DeviceInfo>> GetQoVXUsWithFS(const std::shared_ptr<const FileSystem>& fs) {
  auto found = EnumerateWithFS(fs);
  if (!found)
    return Fail(found.error());
  return std::move(found->Devices);
}

// This runs a full enumeration of its own. A caller that needs devices and indices to agree should
// take both from one EnumerateWithFS call.
Result<UniqueIdIndexMap> GetUniqueIdToDeviceIndexMapWithFS(
    const std::shared_ptr<const FileSystem>& fs) {
  auto found = EnumerateWithFS(fs);
  if (!found)
    return Fail(found.error());
  return std::move(found->UniqueIds);
}

Result<std::vector<DeviceInfo>> GetQoVXUs() {
  return GetQoVXUsWithFS(DefaultFileSystem);
}

Result<UniqueIdIndexMap> GetUniqueIdToDeviceIndexMap() {
  return GetUniqueIdToDeviceIndexMapWithFS(DefaultFileSystem);
}

}  // namespace vxu::qovxu
