/*
 * Reads the dynamic linker's cache and turns its entries into resolved library paths, split by
 * word size. New maps the file and has parse check the header and decode the entry table; names
 * and paths stay in the mapping until a query needs them. List and Lookup pass through
 * selectEntries, which copies out the usable records, and resolveRecords, which follows links
 * below the root and drops repeats. A missing cache file gives an object without entries, whereas
 * a malformed header or a truncated table is an error.
 */
#include "internal/ldcache/ldcache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "internal/base/gofmt.h"
#include "internal/base/system_error.h"
#include "internal/base/unique_fd.h"
#include "internal/symlinks/symlinks.h"

namespace vxu::ldcache {

const Error ErrInvalidCache("invalid ld.so.cache file");
const Error ErrUnexpectedEOF("unexpected EOF");

namespace {

constexpr std::string_view cachePath = "/etc/ld.so.cache";
constexpr std::string_view oldMagic = "ld.so-1.7.0";
constexpr std::string_view newMagic = "glibc-ld.so.cache";
constexpr std::string_view newVersion = "1.1";
constexpr size_t oldHeaderSize = 16;
constexpr size_t oldEntrySize = 12;
constexpr size_t newHeaderSize = 48;
constexpr size_t newEntrySize = 24;

constexpr int32_t flagTypeELF = 0x0001;
constexpr int32_t flagArchMask = 0xff00;
constexpr int32_t flagArchI386 = 0x0000;
constexpr int32_t flagArchX8664Lib32 = 0x0800;
constexpr int32_t flagArchX8664Lib64 = 0x0300;
constexpr int32_t flagArchPowerPCLib64 = 0x0500;

// Beyond this many links a chain is taken to be a cycle, as the kernel does.
constexpr int maxLinkHops = 40;

// Put together byte by byte, so neither the host's byte order nor the alignment matters; the
// caller must provide four readable bytes.
uint32_t littleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

std::string text(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Paths in the cache and in links are taken inside the root: a leading "/" makes ".." stop there.
std::string cleanAbsolute(std::string_view path) {
  // "../../etc/x" becomes "/etc/x" here. Normalising keeps a trailing slash, which the loop below
  // removes, except from "/" itself.
  std::string clean = std::filesystem::path("/" + std::string(path)).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/')
    clean.pop_back();
  return clean;
}

// The path is cleaned before the root goes in front, or its ".." could climb out: root "/host" and
// path "/../etc/x" give "/host/etc/x", not "/etc/x".
std::string joinUnderRoot(std::string_view root, std::string_view path) {
  const std::string inside = cleanAbsolute(path);
  if (root.empty())
    return inside;
  return cleanAbsolute(std::string(root) + inside);
}

std::string directoryOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// The NUL-terminated text at `offset`; nullopt when it runs to the end of the data.
std::optional<std::string_view> cString(std::span<const uint8_t> libs, uint32_t offset) {
  if (offset >= libs.size())
    return std::nullopt;
  const auto* start = libs.data() + offset;
  const auto* end = static_cast<const uint8_t*>(std::memchr(start, 0, libs.size() - offset));
  if (end == nullptr)
    return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(start), end - start);
}

// Only the architecture bits count: flags 0x0303 masked with 0xff00 give 0x0300, hence 64. For
// nullopt, selectEntries skips the entry.
std::optional<int> wordSize(int32_t flags) {
  switch (flags & flagArchMask) {
    case flagArchI386:
    case flagArchX8664Lib32:
      return 32;
    case flagArchX8664Lib64:
    case flagArchPowerPCLib64:
      return 64;
    default:
      return std::nullopt;
  }
}

}  // namespace

Result<std::shared_ptr<const LDCache>> New(std::shared_ptr<const logger::Logger> logger,
                                           std::string_view root) {
  const std::string path = joinUnderRoot(root, cachePath);
  // Kept as written ("ld.conf" for the cache file): log readers match this line.
  logger->Debugf("Opening ld.conf at {}", path);

  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    if (errno != ENOENT)
      return Fail(SystemError("open", path, errno));
    logger->Warningf("Could not find ld.so.cache at {}; creating empty cache", path);
    return std::shared_ptr<const LDCache>(
        new LDCache(false, nullptr, 0, path, std::string(root), std::move(logger)));
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0)
    return Fail(SystemError("stat", path, errno));
  const auto size = static_cast<size_t>(info.st_size);
  // An empty file cannot be mapped; it is simply too short to be a cache.
  void* mapping = nullptr;
  if (size > 0) {
    // The mapping outlives the descriptor, which is closed when this function returns.
    mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
    // This must return before an LDCache exists, because the destructor unmaps any pointer that is
    // not null, and MAP_FAILED is not null.
    if (mapping == MAP_FAILED)
      return Fail(SystemError("mmap", path, errno));
  }

  // The object owns the mapping from here on, so a failed parse releases it on return.
  std::shared_ptr<LDCache> cache(
      new LDCache(true, mapping, size, path, std::string(root), std::move(logger)));
  if (auto parsed = cache->parse(); !parsed)
    return Fail(parsed.error());
  return cache;
}

LDCache::LDCache(bool mapped, const void* data, size_t size, std::string path, std::string root,
                 std::shared_ptr<const logger::Logger> logger)
    : mapped_(mapped),
      mapping_(data),
      data_(static_cast<const uint8_t*>(data), size),
      path_(std::move(path)),
      root_(std::move(root)),
      logger_(std::move(logger)) {}

LDCache::~LDCache() {
  if (mapping_ != nullptr)
    ::munmap(const_cast<void*>(mapping_), data_.size());
}

namespace {

// Takes `size` bytes at the cursor; the cursor may already stand past the end.
Result<std::span<const uint8_t>> take(std::span<const uint8_t> data, size_t& cursor, size_t size) {
  // Subtracting avoids the overflow that cursor + size could have. On failure the cursor stays
  // where it was.
  if (cursor > data.size() || data.size() - cursor < size)
    return Fail(ErrUnexpectedEOF);
  auto bytes = data.subspan(cursor, size);
  cursor += size;
  return bytes;
}

size_t remaining(std::span<const uint8_t> data, size_t cursor) {
  return cursor > data.size() ? 0 : data.size() - cursor;
}

}  // namespace

Result<> LDCache::parse() {
  // This also guarantees the 11 bytes that first() needs for the comparison below.
  if (data_.size() <= oldHeaderSize)
    return Fail(ErrInvalidCache);

  if (text(data_.first(oldMagic.size())) == oldMagic) {
    auto old = take(data_, cursor_, oldHeaderSize);
    if (!old)
      return Fail(old.error());
    // The old table is jumped over unread, then the cursor is rounded up to a multiple of 8. With
    // 3 old entries it moves to 16 + 3 * 12 = 52, and the next line adds 4 to reach 56.
    cursor_ += oldEntrySize * littleEndian32(old->data() + 12);
    cursor_ += (~cursor_ + 1) & 7;
  }
  // Keys and values are offsets from the start of the new header, so libs_ must be set before take
  // moves the cursor. An old count too large for the file leaves the cursor past the end; min
  // keeps subspan in range, and take then reports the error.
  libs_ = data_.subspan(std::min(cursor_, data_.size()));

  auto head = take(data_, cursor_, newHeaderSize);
  if (!head)
    return Fail(head.error());
  header_.magic = text(head->first(17));
  header_.version = text(head->subspan(17, 3));
  header_.nLibs = littleEndian32(head->data() + 20);
  header_.tableSize = littleEndian32(head->data() + 24);
  if (header_.magic != newMagic || header_.version != newVersion)
    return Fail(ErrInvalidCache);

  // The count is checked against the file before anything is reserved for it.
  if (header_.nLibs > remaining(data_, cursor_) / newEntrySize)
    return Fail(ErrUnexpectedEOF);
  // The check above bounds this: with 100 bytes left, at most 100 / 24 = 4 entries are accepted.
  entries_.reserve(header_.nLibs);
  for (uint32_t i = 0; i < header_.nLibs; ++i) {
    auto bytes = take(data_, cursor_, newEntrySize);
    if (!bytes)
      return Fail(bytes.error());
    // Only the first 12 of the entry's 24 bytes are used.
    entries_.push_back({.flags = static_cast<int32_t>(littleEndian32(bytes->data())),
                        .key = littleEndian32(bytes->data() + 4),
                        .value = littleEndian32(bytes->data() + 8)});
  }
  return {};
}

std::vector<LDCache::Record> LDCache::selectEntries(
    const std::function<bool(std::string_view)>& accept) const {
  std::vector<Record> records;
  for (const auto& e : entries_) {
    if ((e.flags & flagTypeELF) == 0)
      continue;
    const auto bits = wordSize(e.flags);
    if (!bits)
      continue;
    // An offset equal to the size passes here, but cString turns it down.
    if (e.key > libs_.size() || e.value > libs_.size())
      continue;
    const auto name = cString(libs_, e.key);
    if (!name || name->empty()) {
      logger_->Debugf("Skipping invalid lib");
      continue;
    }
    // Asked before the value is read, so a bad value is logged only for a library the caller
    // wants.
    if (!accept(*name))
      continue;
    const auto value = cString(libs_, e.value);
    if (!value || value->empty()) {
      logger_->Debugf("Skipping invalid value for lib {}", *name);
      continue;
    }
    // Copies, so the records do not point into the mapping.
    records.push_back({std::string(*name), *bits, std::string(*value)});
  }
  return records;
}

// Follows one link per round. The target is the path as seen inside the root, and name is the same
// path with the root in front. With root "/host", a link "/usr/lib/liba.so.1" to "liba.so.1.2"
// gives "/host/usr/lib/liba.so.1.2" next; an absolute link starts again at the root.
Result<std::string> LDCache::resolve(std::string target) const {
  for (int hop = 0; hop < maxLinkHops; ++hop) {
    target = cleanAbsolute(target);
    const std::string name = joinUnderRoot(root_, target);
    logger_->Debugf("checking {}", name);
    auto link = symlinks::Resolve(name);
    if (!link)
      return Fail(Errorf("failed to resolve symlink: {}", link.error()));
    // Getting the name back unchanged ends the chain, and the result includes the root.
    if (*link == name)
      return name;
    target = link->starts_with('/') ? *link : directoryOf(target) + "/" + *link;
  }
  // Kept as written (the lower-case text of ELOOP): log readers match it.
  return Fail(Errorf("failed to resolve symlink: {}", "too many levels of symbolic links"));
}

Paths LDCache::resolveRecords(const std::vector<Record>& records) const {
  Paths paths;
  std::unordered_set<std::string> seen;
  for (const auto& r : records) {
    auto resolved = resolve(r.value);
    if (!resolved) {
      logger_->Debugf("Could not resolve entry: {}", resolved.error());
      continue;
    }
    // One set serves both word sizes: a file reached through several entries is listed once, under
    // the word size of its first record.
    if (!seen.insert(*resolved).second)
      continue;
    (r.bits == 32 ? paths.lib32 : paths.lib64).push_back(std::move(*resolved));
  }
  return paths;
}

Paths LDCache::List() const {
  return resolveRecords(selectEntries([](std::string_view) { return true; }));
}

Paths LDCache::Lookup(const std::vector<std::string>& libs) const {
  if (!mapped_) {
    logger_->Debugf("Calling Lookup({}) on empty ldcache: {}", GoList(libs), path_);
    return {};
  }
  logger_->Debugf("Looking up {} in cache", GoList(libs));
  return resolveRecords(selectEntries([&](std::string_view name) {
    for (const auto& lib : libs) {
      // A prefix is enough, so "liba.so" also finds "liba.so.1". An empty string in libs would
      // match every name, while an empty list matches none.
      if (name.starts_with(lib))
        return true;
    }
    return false;
  }));
}

}  // namespace vxu::ldcache
