// The host's dynamic-linker cache ("/etc/ld.so.cache" in glibc's format): which file the dynamic
// linker would load for a library name, split by word size. The file is mapped read-only and parsed
// once; every look-up resolves the cached paths to the real files behind them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"

namespace vxu::ldcache {

// The file is not a cache of the supported format.
extern const Error ErrInvalidCache;
// The file ends inside the header or the entries it announces.
extern const Error ErrUnexpectedEOF;

// Resolved library files in cache order, by word size.
struct Paths {
  std::vector<std::string> lib32;
  std::vector<std::string> lib64;
};

// The cache of one root, read once. Not copied: it owns the file's mapping.
class LDCache {
 public:
  ~LDCache();
  LDCache(const LDCache&) = delete;
  LDCache& operator=(const LDCache&) = delete;

  // Every usable entry.
  Paths List() const;
  // The entries whose library name begins with one of `libs`.
  Paths Lookup(const std::vector<std::string>& libs) const;

  // The header fields, for diagnostics; empty for a missing file.
  std::string Magic() const { return header_.magic; }
  std::string Version() const { return header_.version; }

 private:
  friend Result<std::shared_ptr<const LDCache>> New(std::shared_ptr<const logger::Logger> logger,
                                                    std::string_view root);

  struct Header {
    std::string magic;
    std::string version;
    uint32_t nLibs = 0;
    uint32_t tableSize = 0;
  };
  struct Entry {
    int32_t flags = 0;
    uint32_t key = 0;
    uint32_t value = 0;
  };
  struct Record {
    std::string libname;
    int bits;
    std::string value;
  };

  // The file at `path` below `root`: `mapped` tells whether it exists, and then `data` is a
  // read-only mapping of its `size` bytes (null when it is empty), taken over by the cache.
  LDCache(bool mapped, const void* data, size_t size, std::string path, std::string root,
          std::shared_ptr<const logger::Logger> logger);

  Result<> parse();
  std::vector<Record> selectEntries(const std::function<bool(std::string_view)>& accept) const;
  Paths resolveRecords(const std::vector<Record>& records) const;
  Result<std::string> resolve(std::string target) const;

  bool mapped_;
  const void* mapping_;
  std::span<const uint8_t> data_;
  size_t cursor_ = 0;
  std::span<const uint8_t> libs_;
  Header header_;
  std::vector<Entry> entries_;
  std::string path_;
  std::string root_;
  std::shared_ptr<const logger::Logger> logger_;
};

// Opens the cache file below `root` (empty or "/" is the host itself). A missing file gives a
// cache that finds nothing; a file that is not a valid cache is an error.
Result<std::shared_ptr<const LDCache>> New(std::shared_ptr<const logger::Logger> logger,
                                           std::string_view root);

}  // namespace vxu::ldcache
