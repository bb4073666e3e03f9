#include "internal/vxu-tracker/state.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "internal/base/atomic_file.h"
#include "internal/base/gofmt.h"
#include "internal/base/json_text.h"
#include "internal/base/read_file.h"
#include "internal/base/system_error.h"
#include "internal/vxu-tracker/decimal.h"
#include "internal/vxu-tracker/written_state.h"

namespace vxu::vxutracker {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// --- encoding ---

// Written member by member into one string: building a JSON tree first cost the reservation
// about as much as everything else it does.

// Bytes that JSON text holds as they are and that the readers' escaping leaves alone.
bool isPlainStringByte(char c) {
  return c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

// The string as DumpJson writes it; the rare text that needs an escape or holds other than
// printable ASCII goes through DumpJson itself, so both forms can never differ.
void appendString(std::string& out, std::string_view text) {
  if (!std::ranges::all_of(text, isPlainStringByte)) {
    out += DumpJson(ordered_json(text));
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void appendStrings(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0)
      out += ',';
    appendString(out, texts[i]);
  }
  out += ']';
}

void appendStatus(std::string& out, const DeviceStatus& status) {
  out += R"({"uuid":)";
  appendString(out, status.UUID);
  out += R"(,"partitionType":)";
  appendString(out, status.PartitionType);
  fmt::format_to(std::back_inserter(out), R"(,"accessibility":{},"containerIds":)",
                 status.Accessibility);
  appendStrings(out, status.ContainerIds);
  out += '}';
}

void appendDeviceInfo(std::string& out, const qovxu::DeviceInfo& info) {
  out += R"({"DrmDevices":)";
  appendStrings(out, info.DrmDevices);
  out += R"(,"PartitionType":)";
  appendString(out, info.PartitionType);
  out += '}';
}

// Readers written in other languages sort integer map keys as text, so "10" precedes "2".
template <typename Value, typename Append>
void appendIndexMap(std::string& out, const std::map<int, Value>& values, Append append) {
  std::vector<std::pair<std::string, const Value*>> members;
  members.reserve(values.size());
  for (const auto& [index, value] : values)
    members.emplace_back(std::to_string(index), &value);
  std::ranges::sort(members, {}, &std::pair<std::string, const Value*>::first);
  out += '{';
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0)
      out += ',';
    out += '"';
    out += members[i].first;
    out += R"(":)";
    append(out, *members[i].second);
  }
  out += '}';
}

// Enough for the members' fixed text, so that the string is allocated once for a usual state.
size_t expectedSize(const TrackerState& data) {
  size_t size = 64;
  const auto textsSize = [](const std::vector<std::string>& texts) {
    size_t sum = 2;
    for (const auto& text : texts)
      sum += text.size() + 3;
    return sum;
  };
  for (const auto& [index, status] : data.VXUsStatus) {
    size += 96 + status.UUID.size() + status.PartitionType.size() + textsSize(status.ContainerIds);
  }
  for (const auto& [index, info] : data.VXUsInfo)
    size += 64 + info.PartitionType.size() + textsSize(info.DrmDevices);
  return size;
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
  std::string out;
  out.reserve(expectedSize(data));
  out += data.Enabled ? R"({"enabled":true,"vxusStatus":)" : R"({"enabled":false,"vxusStatus":)";
  appendIndexMap(out, data.VXUsStatus, appendStatus);
  out += R"(,"vxusInfo":)";
  appendIndexMap(out, data.VXUsInfo, appendDeviceInfo);
  out += "}\n";
  return out;
}

Result<TrackerState> decodeVXUTrackerData(std::string_view text) {
  if (auto written = readWrittenState(text))
    return *std::move(written);
  return decodeVXUTrackerDataInAnyForm(text);
}

Result<TrackerState> decodeVXUTrackerDataInAnyForm(std::string_view text) {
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
