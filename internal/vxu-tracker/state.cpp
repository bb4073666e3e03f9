#include "internal/vxu-tracker/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "internal/base/atomic_file.h"
#include "internal/base/gofmt.h"
#include "internal/base/json_text.h"
#include "internal/base/read_file.h"
#include "internal/base/system_error.h"
#include "internal/vxu-tracker/decimal.h"

namespace vxu::vxutracker {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// --- encoding ---

ordered_json encodeStatus(const DeviceStatus& status) {
  ordered_json out = ordered_json::object();
  out["uuid"] = status.UUID;
  out["partitionType"] = status.PartitionType;
  out["accessibility"] = status.Accessibility;
  out["containerIds"] =
      status.ContainerIds.empty() ? ordered_json::array() : ordered_json(status.ContainerIds);
  return out;
}

ordered_json encodeDeviceInfo(const qovxu::DeviceInfo& info) {
  ordered_json out = ordered_json::object();
  out["DrmDevices"] =
      info.DrmDevices.empty() ? ordered_json::array() : ordered_json(info.DrmDevices);
  out["PartitionType"] = info.PartitionType;
  return out;
}

// Readers written in other languages sort integer map keys as text, so "10" precedes "2".
template <typename Value, typename Encode>
ordered_json encodeIndexMap(const std::map<int, Value>& values, Encode encode) {
  std::vector<std::pair<std::string, const Value*>> members;
  for (const auto& [index, value] : values)
    members.emplace_back(std::to_string(index), &value);
  std::ranges::sort(members, {}, &std::pair<std::string, const Value*>::first);
  ordered_json out = ordered_json::object();
  for (const auto& [key, value] : members)
    out[key] = encode(*value);
  return out;
}

// --- decoding ---

struct DecodeError {
  std::string text;
};

[[noreturn]] void mismatch(const json& value, std::string_view field, std::string_view want) {
  throw DecodeError{
      fmt::format("cannot unmarshal {} into field {} of type {}", value.type_name(), field, want)};
}

// JSON null leaves a member at its zero value, the way the state's other writers treat it.
template <typename T, typename Read>
void readMember(const json& object, const char* key, std::string_view field, T& into, Read read) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null())
    return;
  into = read(*member, field);
}

bool readBool(const json& value, std::string_view field) {
  if (!value.is_boolean())
    mismatch(value, field, "bool");
  return value.get<bool>();
}

std::string readString(const json& value, std::string_view field) {
  if (!value.is_string())
    mismatch(value, field, "string");
  return value.get<std::string>();
}

std::int64_t readInteger(const json& value, std::string_view field) {
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() &&
       value.get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()})) {
    mismatch(value, field, "int");
  }
  return value.get<std::int64_t>();
}

std::vector<std::string> readStrings(const json& value, std::string_view field) {
  if (!value.is_array())
    mismatch(value, field, "[]string");
  std::vector<std::string> out;
  for (const json& item : value)
    out.push_back(item.is_null() ? "" : readString(item, field));
  return out;
}

const json& requireObject(const json& value, std::string_view field, std::string_view type) {
  if (!value.is_object())
    mismatch(value, field, type);
  return value;
}

DeviceStatus readStatus(const json& value, std::string_view field) {
  // The type names in decoding errors are kept as written: they are the state format's own.
  const json& object = requireObject(value, field, "vxu_status_t");
  DeviceStatus status;
  readMember(object, "uuid", "uuid", status.UUID, readString);
  readMember(object, "partitionType", "partitionType", status.PartitionType, readString);
  readMember(object, "accessibility", "accessibility", status.Accessibility, readInteger);
  readMember(object, "containerIds", "containerIds", status.ContainerIds, readStrings);
  return status;
}

qovxu::DeviceInfo readDeviceInfo(const json& value, std::string_view field) {
  const json& object = requireObject(value, field, "DeviceInfo");
  qovxu::DeviceInfo info;
  readMember(object, "DrmDevices", "DrmDevices", info.DrmDevices, readStrings);
  readMember(object, "PartitionType", "PartitionType", info.PartitionType, readString);
  return info;
}

int readIndexKey(const std::string& key, std::string_view field) {
  const auto index = parseDecimal(key);
  if (!index || *index < std::numeric_limits<int>::min() ||
      *index > std::numeric_limits<int>::max()) {
    throw DecodeError{fmt::format("invalid VXU index {} in field {}", Quote(key), field)};
  }
  return static_cast<int>(*index);
}

template <typename Value, typename Read>
auto indexMapReader(Read read) {
  return [read](const json& value, std::string_view field) {
    std::map<int, Value> out;
    for (const auto& [key, member] : requireObject(value, field, "map[int]").items()) {
      out[readIndexKey(key, field)] = member.is_null() ? Value{} : read(member, field);
    }
    return out;
  };
}

TrackerState readData(const json& value) {
  TrackerState data;
  if (value.is_null())
    return data;
  // Kept as written, like "vxu_status_t" above.
  const json& object = requireObject(value, "(state)", "vxu_tracker_data_t");
  readMember(object, "enabled", "enabled", data.Enabled, readBool);
  readMember(object, "vxusStatus", "vxusStatus", data.VXUsStatus,
             indexMapReader<DeviceStatus>(readStatus));
  readMember(object, "vxusInfo", "vxusInfo", data.VXUsInfo,
             indexMapReader<qovxu::DeviceInfo>(readDeviceInfo));
  return data;
}

// --- files ---

// The atomic replacement reports which of its steps failed by the first word of its error; the
// state file's readers expect the step named in the tracker's own words.
Error writeStepError(const Error& err) {
  const std::string_view text = err.Text();
  const auto step = [&](std::string_view prefix) { return text.starts_with(prefix); };
  if (step("create temporary file"))
    return Errorf("Error creating temp file, Error: {}", err);
  if (step("sync"))
    return Errorf("Error syncing temp file: {}", err);
  if (step("rename"))
    return Errorf("Error renaming temp file: {}", err);
  return Errorf("Error encoding JSON to temp file, Error: {}", err);
}

}  // namespace

std::string encodeVXUTrackerData(const TrackerState& data) {
  ordered_json out = ordered_json::object();
  out["enabled"] = data.Enabled;
  out["vxusStatus"] = encodeIndexMap(data.VXUsStatus, encodeStatus);
  out["vxusInfo"] = encodeIndexMap(data.VXUsInfo, encodeDeviceInfo);
  return DumpJson(out) + "\n";
}

Result<TrackerState> decodeVXUTrackerData(std::string_view text) {
  try {
    // Reading from a stream stops after the first value instead of requiring the end of input.
    std::istringstream in{std::string(text)};
    json value;
    in >> value;
    return readData(value);
  } catch (const json::exception& err) {
    return Fail(Error(err.what()));
  } catch (const DecodeError& err) {
    return Fail(Error(err.text));
  }
}

Result<bool> isVXUTrackerInitializedAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return true;
  if (errno == ENOENT)
    return false;
  // Kept as written (no blank after "Error:").
  return Fail(Errorf("Error checking file {}, Error:{}", path, SystemError("stat", path, errno)));
}

Result<TrackerState> readVXUTrackerFileAt(const std::string& path) {
  const UniqueFd fd = OpenForReading(path);
  if (!fd.Valid())
    return Fail(Errorf("Error opening file, Error: {}", SystemError("open", path, errno)));
  // A read can fail after the open has succeeded (the path is a directory, a FIFO, a file beyond
  // any real state's size): that is a failure to decode the state, not to open it.
  const auto text = ReadOpenedRegularFile(fd.Get(), path);
  if (!text)
    return Fail(Errorf("Failed to decode JSON, Error: {}", text.error()));
  auto data = decodeVXUTrackerData(*text);
  if (!data)
    return Fail(Errorf("Failed to decode JSON, Error: {}", data.error()));
  return data;
}

Result<> writeVXUTrackerFileAt(const std::string& path, const TrackerState& data) {
  if (auto written = WriteFileAtomic(path, encodeVXUTrackerData(data), 0666); !written) {
    return Fail(writeStepError(written.error()));
  }
  return {};
}

}  // namespace vxu::vxutracker
