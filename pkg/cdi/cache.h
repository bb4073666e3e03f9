// The cache of CDI specification directories: the devices that the valid specification files of
// an ordered list of directories define, the errors of the files that are not valid, and the
// injection of named devices into an OCI specification. It is refreshed on demand only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "pkg/cdi/spec.h"

namespace vxu::cdi {

// "/etc/cdi", "/var/run/cdi": the second has the higher priority.
const std::vector<std::string>& DefaultSpecDirs();

// One valid specification file read by the cache. A later directory has a higher priority.
struct SpecFile {
  std::string path;
  size_t priority;
  Spec spec;
};

// The outcome of an injection: the requested names that no specification provides, and the
// error when the injection failed (then the OCI specification is unchanged).
struct Injection {
  std::vector<std::string> unresolved;
  std::optional<Error> error;
};

struct CacheOptions {
  // The directories to read, lowest priority first; an empty list means DefaultSpecDirs().
  std::vector<std::string> specDirs = DefaultSpecDirs();
};

class Cache;

// A cache that has not read anything yet: call Refresh.
Cache NewCache(CacheOptions options = {});

class Cache {
 public:
  // Reads every file ending in ".json" or ".yaml" of every directory (lexical order within a
  // directory; a missing directory is no error). Invalid files and devices in conflict (defined
  // by two files of the same, highest priority) contribute no device; their errors are recorded
  // per file and returned joined.
  Result<> Refresh();

  // The errors of the last refresh, by file (or directory) path.
  const std::map<std::string, std::vector<Error>>& GetErrors() const { return errors_; }
  // The qualified names of all devices, sorted in byte order.
  std::vector<std::string> ListDevices() const;
  // The device of a qualified name; null when no specification provides it. Valid until the next
  // refresh.
  const Device* GetDevice(std::string_view qualifiedName) const;
  // The specification file that provides a device; null when none does.
  const SpecFile* GetSpecOfDevice(std::string_view qualifiedName) const;

  // Applies the edits of the named devices to the OCI specification: for each name in order, the
  // edits of its specification file (once per file, before that file's first device) and then
  // the device's own. A name requested twice is applied once. When any name is unresolved
  // nothing is changed and the error is "unresolvable CDI devices ...".
  Injection InjectDevices(nlohmann::ordered_json& ociSpec,
                          const std::vector<std::string>& devices) const;

 private:
  friend Cache NewCache(CacheOptions options);
  explicit Cache(std::vector<std::string> specDirs) : specDirs_(std::move(specDirs)) {}

  void readDirectory(const std::string& dir, size_t priority);
  void resolveDevices();
  void recordError(const std::string& path, Error err);

  // Where a device is defined: its specification file and its index in the file's devices.
  struct DeviceEntry {
    std::shared_ptr<const SpecFile> spec;
    size_t device;
  };

  std::vector<std::string> specDirs_;
  std::vector<std::shared_ptr<const SpecFile>> specs_;
  std::map<std::string, DeviceEntry, std::less<>> devices_;
  std::map<std::string, std::vector<Error>> errors_;
};

}  // namespace vxu::cdi
