#include "internal/vxu-tracker/written_state.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace vxu::vxutracker {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A member's name seen for the first time; a repeated member is left to the general reader,
// which keeps the last of them.
bool firstTime(unsigned& seen, unsigned member) {
  if ((seen & member) != 0)
    return false;
  seen |= member;
  return true;
}

// A recursive-descent reader of exactly the shapes the state has; each step returns false at the
// first byte outside the written form, and the whole reading is declined.
class WrittenStateReader {
 public:
  explicit WrittenStateReader(std::string_view text) : text_(text) {}

  std::optional<TrackerState> read() {
    TrackerState data;
    unsigned seen = 0;
    const bool read = object([&](std::string_view key) {
      if (key == "enabled")
        return firstTime(seen, 1) && boolean(data.Enabled);
      if (key == "vxusStatus")
        return firstTime(seen, 2) && indexMap(data.VXUsStatus, &WrittenStateReader::status);
      if (key == "vxusInfo")
        return firstTime(seen, 4) && indexMap(data.VXUsInfo, &WrittenStateReader::deviceInfo);
      if (key == "containers")
        return firstTime(seen, 8) && containers(data.Containers);
      return false;
    });
    if (!read)
      return std::nullopt;
    return data;
  }

 private:
  // JSON's white space, the only bytes allowed between tokens.
  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool take(char token) {
    skipSpace();
    if (pos_ >= text_.size() || text_[pos_] != token)
      return false;
    ++pos_;
    return true;
  }

  // Calls `member` with each member's name, the value next; after the closing brace nothing more
  // is read, so text after the state's object is ignored as the general reader ignores it.
  template <typename Member>
  bool object(Member member) {
    if (!take('{'))
      return false;
    if (take('}'))
      return true;
    do {
      std::string_view key;
      if (!string(key) || !take(':') || !member(key))
        return false;
    } while (take(','));
    return take('}');
  }

  // Printable ASCII up to the closing quote: no escape, no byte that would need one, so the
  // text is the string's value as it stands.
  bool string(std::string_view& value) {
    if (!take('"'))
      return false;
    const size_t start = pos_;
    for (; pos_ < text_.size() && text_[pos_] != '"'; ++pos_) {
      const char c = text_[pos_];
      if (c < 0x20 || c >= 0x7f || c == '\\')
        return false;
    }
    if (pos_ >= text_.size())
      return false;
    value = text_.substr(start, pos_ - start);
    ++pos_;
    return true;
  }

  bool text(std::string& value) {
    std::string_view read;
    if (!string(read))
      return false;
    value.assign(read);
    return true;
  }

  bool texts(std::vector<std::string>& values) {
    if (!take('['))
      return false;
    if (take(']'))
      return true;
    do {
      if (!text(values.emplace_back()))
        return false;
    } while (take(','));
    return take(']');
  }

  bool boolean(bool& value) {
    skipSpace();
    for (const bool candidate : {true, false}) {
      const std::string_view literal = candidate ? "true" : "false";
      if (text_.substr(pos_).starts_with(literal)) {
        pos_ += literal.size();
        value = candidate;
        return true;
      }
    }
    return false;
  }

  // An integer without leading zeros, fraction or exponent, short enough for any 64-bit reading
  // to agree on its value.
  bool integer(std::int64_t& value) {
    skipSpace();
    const size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-')
      ++pos_;
    const size_t digits = pos_;
    while (pos_ < text_.size() && isDigit(text_[pos_]))
      ++pos_;
    const size_t count = pos_ - digits;
    if (count == 0 || count > 18 || (count > 1 && text_[digits] == '0'))
      return false;
    std::from_chars(text_.data() + start, text_.data() + pos_, value);
    return true;
  }

  // A key exactly as the writer writes an index, so that no two keys name the same index.
  static std::optional<int> indexKey(std::string_view key) {
    int index = 0;
    const auto [end, err] = std::from_chars(key.data(), key.data() + key.size(), index);
    if (err != std::errc() || end != key.data() + key.size() || std::to_string(index) != key)
      return std::nullopt;
    return index;
  }

  template <typename Value>
  bool indexMap(std::map<int, Value>& values, bool (WrittenStateReader::*readValue)(Value&)) {
    return object([&](std::string_view key) {
      const auto index = indexKey(key);
      if (!index)
        return false;
      const auto [entry, added] = values.try_emplace(*index);
      return added && (this->*readValue)(entry->second);
    });
  }

  bool status(DeviceStatus& status) {
    unsigned seen = 0;
    return object([&](std::string_view key) {
      if (key == "uuid")
        return firstTime(seen, 1) && text(status.UUID);
      if (key == "partitionType")
        return firstTime(seen, 2) && text(status.PartitionType);
      if (key == "accessibility")
        return firstTime(seen, 4) && integer(status.Accessibility);
      if (key == "containerIds")
        return firstTime(seen, 8) && texts(status.ContainerIds);
      return false;
    });
  }

  bool deviceInfo(qovxu::DeviceInfo& info) {
    unsigned seen = 0;
    return object([&](std::string_view key) {
      if (key == "DrmDevices")
        return firstTime(seen, 1) && texts(info.DrmDevices);
      if (key == "PartitionType")
        return firstTime(seen, 2) && text(info.PartitionType);
      return false;
    });
  }

  bool containers(std::map<std::string, ContainerRuntime>& values) {
    return object([&](std::string_view id) {
      const auto [entry, added] = values.try_emplace(std::string(id));
      return added && containerRuntime(entry->second);
    });
  }

  bool containerRuntime(ContainerRuntime& runtime) {
    unsigned seen = 0;
    return object([&](std::string_view key) {
      if (key == "runtime")
        return firstTime(seen, 1) && text(runtime.Runtime);
      if (key == "root")
        return firstTime(seen, 2) && text(runtime.Root);
      return false;
    });
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<TrackerState> ReadWrittenState(std::string_view text) {
  return WrittenStateReader(text).read();
}

}  // namespace vxu::vxutracker
