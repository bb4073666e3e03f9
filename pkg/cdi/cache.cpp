/*
 * Loads device specifications from disk, settles which file provides each qualified device name,
 * and merges the edits of requested devices into an OCI specification. Refresh drops the old
 * state, reads the directories in order with the list index as priority, and resolves names only
 * after the last one, because a later directory can take over a name from an earlier one. Lookups
 * and injection work from the resolved map alone, so they find nothing before the first Refresh. A
 * file that fails costs only its own devices.
 */
#include "pkg/cdi/cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>

#include "internal/base/gofmt.h"
#include "internal/base/system_error.h"
#include "pkg/cdi/codec.h"
#include "pkg/cdi/writer.h"

namespace vxu::cdi {
namespace {

bool isSpecFileName(std::string_view name) {
  return name.ends_with(".json") || name.ends_with(".yaml");
}

// Follows links, so a link to a directory counts as one. When stat fails, as for a dangling link,
// the answer is false and the path stays listed for ReadSpecFile to deal with.
bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The paths of the specification files of a directory, in lexical order; an empty list when the
// directory does not exist.
Result<std::vector<std::string>> listSpecFiles(const std::string& dir) {
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), ::closedir);
  if (!stream) {
    // Saved at once, because building the error text could overwrite errno.
    const int err = errno;
    if (err == ENOENT)
      return std::vector<std::string>{};
    return Fail(SystemError("failed to read CDI spec directory", Quote(dir), err));
  }
  const std::string prefix = dir.ends_with('/') ? dir : dir + "/";
  std::vector<std::string> paths;
  while (const dirent* e = ::readdir(stream.get())) {
    // A directory that happens to be named like a specification is not one. The entry's type
    // tells without a stat, except for a link and on file systems that do not tell.
    if (!isSpecFileName(e->d_name) || e->d_type == DT_DIR)
      continue;
    std::string path = prefix + e->d_name;
    const bool typeUnknown = e->d_type == DT_LNK || e->d_type == DT_UNKNOWN;
    if (!typeUnknown || !isDirectory(path))
      paths.push_back(std::move(path));
  }
  // readdir promises no order; sorting keeps the file order within conflict messages the same from
  // run to run.
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

const std::vector<std::string>& DefaultSpecDirs() {
  static const std::vector<std::string> dirs{"/etc/cdi", "/var/run/cdi"};
  return dirs;
}

Cache NewCache(CacheOptions options) {
  // Reached only by an explicitly empty list, since a default CacheOptions already holds the
  // default directories.
  if (options.specDirs.empty())
    options.specDirs = DefaultSpecDirs();
  return Cache(std::move(options.specDirs));
}

void Cache::recordError(const std::string& path, Error err) {
  errors_[path].push_back(std::move(err));
}

void Cache::readDirectory(const std::string& dir, size_t priority) {
  auto paths = listSpecFiles(dir);
  if (!paths)
    return recordError(dir, paths.error());
  for (const auto& path : *paths) {
    auto spec = ReadSpecFile(path);
    if (!spec) {
      recordError(path, spec.error());
      continue;
    }
    specs_.push_back(std::make_shared<const SpecFile>(SpecFile{path, priority, std::move(*spec)}));
  }
}

// A name goes to the one file of the highest priority that defines it; several files of that
// priority are a conflict, and then no file provides the name. Definitions of lower priority
// never make a conflict.
void Cache::resolveDevices() {
  std::map<std::string, std::vector<DeviceEntry>> candidates;
  for (const auto& spec : specs_) {
    for (size_t i = 0; i < spec->spec.devices.size(); ++i) {
      candidates[spec->spec.kind + "=" + spec->spec.devices[i].name].push_back(
          DeviceEntry{spec, i});
    }
  }
  for (auto& [name, entries] : candidates) {
    // With priorities 0, 1 and 0 for one name, top is 1 and a single entry survives, so the two
    // lower files cause no conflict. The value is copied out because erase_if then moves the
    // entries around.
    const size_t top = std::max_element(entries.begin(), entries.end(), [](auto& a, auto& b) {
                         return a.spec->priority < b.spec->priority;
                       })->spec->priority;
    std::erase_if(entries, [&](const DeviceEntry& e) { return e.spec->priority != top; });
    if (entries.size() == 1) {
      devices_.emplace(name, entries.front());
      continue;
    }
    std::vector<std::string> paths;
    for (const auto& e : entries)
      paths.push_back(Quote(e.spec->path));
    // Each file involved gets the same message under its own path. Its other devices are still
    // resolved normally.
    for (const auto& e : entries) {
      recordError(e.spec->path,
                  Errorf("conflicting device {} (specs {})", Quote(name), fmt::join(paths, ", ")));
    }
  }
}

Result<> Cache::Refresh() {
  // Clearing specs_ and devices_ releases the files they own, which ends the life of pointers
  // handed out by GetDevice and GetSpecOfDevice.
  specs_.clear();
  devices_.clear();
  errors_.clear();
  for (size_t priority = 0; priority < specDirs_.size(); ++priority) {
    readDirectory(specDirs_[priority], priority);
  }
  resolveDevices();
  std::vector<Error> all;
  for (const auto& [path, errors] : errors_)
    all.insert(all.end(), errors.begin(), errors.end());
  // A failure here still leaves the valid devices usable; errors_ keeps its own copies for
  // GetErrors.
  if (auto joined = Error::Join(std::move(all)))
    return Fail(*joined);
  return {};
}

std::vector<std::string> Cache::ListDevices() const {
  std::vector<std::string> names;
  for (const auto& [name, ignored] : devices_)
    names.push_back(name);
  return names;
}

const Device* Cache::GetDevice(std::string_view qualifiedName) const {
  const auto found = devices_.find(qualifiedName);
  if (found == devices_.end())
    return nullptr;
  return &found->second.spec->spec.devices[found->second.device];
}

const SpecFile* Cache::GetSpecOfDevice(std::string_view qualifiedName) const {
  const auto found = devices_.find(qualifiedName);
  return found == devices_.end() ? nullptr : found->second.spec.get();
}

Injection Cache::InjectDevices(nlohmann::ordered_json& ociSpec,
                               const std::vector<std::string>& devices) const {
  Injection result;
  // Edits are collected here and applied in one go after the loop, so an unresolved name found
  // late leaves ociSpec untouched.
  ContainerEdits edits;
  std::set<std::string_view> requested;
  std::set<const SpecFile*> specsApplied;
  for (const auto& name : devices) {
    if (!requested.insert(name).second)
      continue;
    const auto found = devices_.find(name);
    if (found == devices_.end()) {
      // The loop goes on, so that the error lists every missing name, each once.
      result.unresolved.push_back(name);
      continue;
    }
    const auto& [spec, device] = found->second;
    if (specsApplied.insert(spec.get()).second)
      edits.Append(spec->spec.containerEdits);
    edits.Append(spec->spec.devices[device].containerEdits);
  }
  if (!result.unresolved.empty()) {
    // Kept as written: the standard gives this text.
    result.error = Errorf("unresolvable CDI devices {}", fmt::join(result.unresolved, ", "));
    return result;
  }
  // An error with an empty unresolved list therefore means that applying the edits failed.
  if (auto applied = edits.Apply(ociSpec); !applied)
    result.error = applied.error();
  return result;
}

}  // namespace vxu::cdi
