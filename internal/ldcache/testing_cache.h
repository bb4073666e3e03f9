// Cache files in glibc's format for the tests of the cache reader and of the locators built on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vxu::ldcache::testing {

inline void Put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>(value >> (8 * i)));
}

// An optional old part, the new header, the entries and the string table, with string offsets
// counted from the new header.
class CacheFile {
 public:
  struct Entry {
    uint32_t flags;
    std::string name;
    std::string path;
    // Offsets from the new header, written as given instead of those of name and path.
    std::optional<std::pair<uint32_t, uint32_t>> offsets;
  };

  CacheFile& Add(uint32_t flags, std::string name, std::string path) {
    entries_.push_back({flags, std::move(name), std::move(path)});
    return *this;
  }
  CacheFile& AddOffsets(uint32_t flags, uint32_t key, uint32_t value) {
    entries_.push_back({flags, "", "", std::pair{key, value}});
    return *this;
  }
  void SetOffsets(size_t index, uint32_t key, uint32_t value) {
    entries_.at(index).offsets = std::pair{key, value};
  }
  CacheFile& WithOldPart(uint32_t oldEntries) {
    oldEntries_ = oldEntries;
    return *this;
  }
  CacheFile& WithCount(uint32_t count) {
    count_ = count;
    return *this;
  }

  std::string Bytes() const {
    std::string out;
    if (oldEntries_) {
      out = "ld.so-1.7.0";
      out.push_back('\0');
      Put32(out, *oldEntries_);
      out.append(12 * *oldEntries_, 'o');
      out.append((8 - out.size() % 8) % 8, '\0');
    }
    const size_t headerStart = out.size();
    out += "glibc-ld.so.cache1.1";
    Put32(out, count_.value_or(entries_.size()));
    out.append(24, '\0');
    const size_t stringsStart = out.size() - headerStart + 24 * entries_.size();
    std::string strings;
    for (const auto& e : entries_) {
      Put32(out, e.flags);
      if (e.offsets) {
        Put32(out, e.offsets->first);
        Put32(out, e.offsets->second);
      } else {
        Put32(out, stringsStart + strings.size());
        strings += e.name + '\0';
        Put32(out, stringsStart + strings.size());
        strings += e.path + '\0';
      }
      out.append(12, '\0');
    }
    return out + strings;
  }

 private:
  std::vector<Entry> entries_;
  std::optional<uint32_t> oldEntries_;
  std::optional<uint32_t> count_;
};

}  // namespace vxu::ldcache::testing
