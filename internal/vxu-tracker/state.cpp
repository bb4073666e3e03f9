#include "internal/vxu-tracker/state.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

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

void appendContainerRuntime(std::string& out, const ContainerRuntime& runtime) {
  out += R"({"runtime":)";
  appendString(out, runtime.Runtime);
  out += R"(,"root":)";
  appendString(out, runtime.Root);
  out += '}';
}

void appendContainers(std::string& out, const std::map<std::string, ContainerRuntime>& containers) {
  out += '{';
  for (bool first = true; const auto& [id, runtime] : containers) {
    if (!std::exchange(first, false))
      out += ',';
    appendString(out, id);
    out += ':';
    appendContainerRuntime(out, runtime);
  }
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
  for (const auto& [id, runtime] : data.Containers)
    size += 32 + id.size() + runtime.Runtime.size() + runtime.Root.size();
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

ContainerRuntime readContainerRuntime(const json& value, std::string_view field) {
  const json& object = requireObject(value, field, "ContainerRuntime");
  ContainerRuntime runtime;
  readMember(object, "runtime", "runtime", runtime.Runtime, readString);
  readMember(object, "root", "root", runtime.Root, readString);
  return runtime;
}

std::map<std::string, ContainerRuntime> readContainers(const json& value, std::string_view field) {
  std::map<std::string, ContainerRuntime> out;
  for (const auto& [id, member] : requireObject(value, field, "map[string]").items())
    out[id] = member.is_null() ? ContainerRuntime{} : readContainerRuntime(member, field);
  return out;
}

qovxu::DeviceInfo readDeviceInfo(const json& value, std::string_view field) {
  const json& object = requireObject(value, field, "DeviceInfo");
  qovxu::DeviceInfo info;
  readMember(object, "DrmDevices", "DrmDevices", info.DrmDevices, readStrings);
  readMember(object, "PartitionType", "PartitionType", info.PartitionType, readString);
  return info;
}

int readIndexKey(const std::string& key, std::string_view field) {
  const auto index = ParseDecimal(key);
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
  readMember(object, "containers", "containers", data.Containers, readContainers);
  return data;
}

// --- files ---

// Holds SIGINT and SIGTERM back while it lives: the tracker's handler ends the process on them,
// which must not happen between the creation of the temporary file and its rename or removal.
class TerminatingSignalsHeld {
 public:
  TerminatingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  TerminatingSignalsHeld(const TerminatingSignalsHeld&) = delete;
  TerminatingSignalsHeld& operator=(const TerminatingSignalsHeld&) = delete;
  ~TerminatingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_{};
};

Result<> writeAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return Fail(SystemError("write", path, errno));
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace

std::string EncodeVXUTrackerData(const TrackerState& data) {
  std::string out;
  out.reserve(expectedSize(data));
  out += data.Enabled ? R"({"enabled":true,"vxusStatus":)" : R"({"enabled":false,"vxusStatus":)";
  appendIndexMap(out, data.VXUsStatus, appendStatus);
  out += R"(,"vxusInfo":)";
  appendIndexMap(out, data.VXUsInfo, appendDeviceInfo);
  if (!data.Containers.empty()) {
    out += R"(,"containers":)";
    appendContainers(out, data.Containers);
  }
  out += "}\n";
  return out;
}

Result<TrackerState> DecodeVXUTrackerData(std::string_view text) {
  if (auto written = ReadWrittenState(text))
    return *std::move(written);
  return DecodeVXUTrackerDataInAnyForm(text);
}

Result<TrackerState> DecodeVXUTrackerDataInAnyForm(std::string_view text) {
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

StateFile::StateFile(std::string path) : path_(std::move(path)) {
  const auto slash = path_.rfind('/');
  directoryPath_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  temporaryName_ = name_ + ".tmp";
}

int StateFile::directory() const {
  if (!directory_.Valid()) {
    directory_.Reset(::open(directoryPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory_.Valid())
      return -errno;
  }
  return directory_.Get();
}

Result<bool> StateFile::Exists() const {
  // A directory that cannot be opened is reported as the file's status that cannot be known.
  const int dir = directory();
  struct stat st {};
  if (dir >= 0 && ::fstatat(dir, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return true;
  const int err = dir < 0 ? -dir : errno;
  if (err == ENOENT)
    return false;
  // Kept as written (no blank after "Error:").
  return Fail(Errorf("Error checking file {}, Error:{}", path_, SystemError("stat", path_, err)));
}

Result<TrackerState> StateFile::Read() const {
  const int dir = directory();
  // O_NONBLOCK: a FIFO in the file's place must not make the reader wait for a writer.
  const UniqueFd fd(dir < 0 ? dir
                            : ::openat(dir, name_.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) {
    const int err = dir < 0 ? -dir : errno;
    return Fail(Errorf("Error opening file, Error: {}", SystemError("open", path_, err)));
  }
  // A read can fail after the open has succeeded (the path is a directory, a FIFO, a file beyond
  // any real state's size): that is a failure to decode the state, not to open it.
  const auto text = ReadOpenedRegularFile(fd.Get(), path_);
  if (!text)
    return Fail(Errorf("Failed to decode JSON, Error: {}", text.error()));
  auto data = DecodeVXUTrackerData(*text);
  if (!data)
    return Fail(Errorf("Failed to decode JSON, Error: {}", data.error()));
  return data;
}

Result<> StateFile::Write(const TrackerState& data) const {
  const std::string temporaryPath = directoryPath_ + "/" + temporaryName_;
  const auto creating = [&](std::string_view call, int err) -> Result<> {
    return Fail(
        Errorf("Error creating temp file, Error: {}", SystemError(call, temporaryPath, err)));
  };
  const int dir = directory();
  if (dir < 0)
    return creating("open", -dir);
  // The replaced file keeps its permission bits and, where the writer may give them, its owner.
  struct stat existing {};
  const bool exists = ::fstatat(dir, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(existing.st_mode);
  if (exists && existing.st_nlink > 1) {
    return Fail(
        Errorf("Error renaming temp file: {} has {} hard links: a rename would leave the "
               "others with the old state",
               path_, existing.st_nlink));
  }

  const TerminatingSignalsHeld held;
  const auto createTemporary = [&] {
    return UniqueFd(::openat(dir, temporaryName_.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  };
  UniqueFd fd = createTemporary();
  // A temporary file left by a writer killed outright, or anything planted in its place, is
  // removed, never written through.
  if (!fd.Valid() && errno == EEXIST) {
    if (::unlinkat(dir, temporaryName_.c_str(), 0) != 0)
      return creating("remove", errno);
    fd = createTemporary();
  }
  if (!fd.Valid())
    return creating("open", errno);
  const auto fail = [&](Error err) -> Result<> {
    fd.Reset();
    ::unlinkat(dir, temporaryName_.c_str(), 0);
    return Fail(std::move(err));
  };
  if (exists) {
    if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(fd.Get(), existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
      return fail(Errorf("Error creating temp file, Error: {}",
                         SystemError("chown", temporaryPath, errno)));
    }
    if (::fchmod(fd.Get(), existing.st_mode & 07777) != 0) {
      return fail(Errorf("Error creating temp file, Error: {}",
                         SystemError("chmod", temporaryPath, errno)));
    }
  }
  if (auto written = writeAll(fd.Get(), EncodeVXUTrackerData(data), temporaryPath); !written)
    return fail(Errorf("Error encoding JSON to temp file, Error: {}", written.error()));
  if (::fsync(fd.Get()) != 0)
    return fail(Errorf("Error syncing temp file: {}", SystemError("sync", temporaryPath, errno)));
  if (fd.Close() != 0)
    return fail(Errorf("Error syncing temp file: {}", SystemError("close", temporaryPath, errno)));
  // A bind-mounted state file cannot be renamed over (EBUSY): an error, never an in-place write.
  if (::renameat(dir, temporaryName_.c_str(), dir, name_.c_str()) != 0) {
    return fail(Errorf("Error renaming temp file: {}",
                       SystemError("rename " + temporaryPath + " to", path_, errno)));
  }
  return {};
}

}  // namespace vxu::vxutracker
