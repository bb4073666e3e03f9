#include "internal/lookup/library.h"

#include <filesystem>
#include <unordered_set>

#include "internal/base/gofmt.h"
#include "internal/logger/levelled.h"
#include "internal/lookup/first_of.h"

namespace vxu::lookup {
namespace {

const std::vector<std::string>& defaultLibraryDirectories() {
  // Static, so the list is built once and the returned reference stays valid.
  static const std::vector<std::string> dirs{"/",
                                             "/opt/tarvex/lib",
                                             "/usr/lib64",
                                             "/usr/lib/x86_64-linux-gnu",
                                             "/usr/lib/aarch64-linux-gnu",
                                             "/lib64",
                                             "/lib/x86_64-linux-gnu",
                                             "/lib/aarch64-linux-gnu"};
  return dirs;
}

LocatorOptions withDefaultLogger(LocatorOptions options) {
  if (!options.logger)
    options.logger = logger::Default();
  return options;
}

// Every link on the way, in any element of the path, is followed; the kernel's own limit on
// link chains ends a cycle.
Result<std::string> finalTarget(const std::string& path) {
  std::error_code err;
  // canonical needs the whole path to exist, so a dangling link ends in the error below; the
  // error_code overload reports it without throwing.
  const auto target = std::filesystem::canonical(path, err);
  if (err)
    return Fail(Errorf("{}: {}", path, err.message()));
  return target.string();
}

}  // namespace

Result<std::vector<std::string>> SymlinkLocator::Locate(const std::string& pattern) const {
  auto candidates = FileLocator::Locate(pattern);
  if (!candidates)
    return candidates;
  std::vector<std::string> targets;
  std::unordered_set<std::string> seen;
  for (const auto& candidate : *candidates) {
    auto target = finalTarget(candidate);
    // One candidate that cannot be resolved fails the whole search, even when others were fine.
    if (!target)
      return Fail(Wrapf("failed to resolve link: {}", target.error()));
    // The set takes a copy before the string is moved on. First occurrences keep their order:
    // libfoo.so and libfoo.so.1 both leading to libfoo.so.1.2.3 give one entry.
    if (seen.insert(*target).second)
      targets.push_back(std::move(*target));
  }
  return targets;
}

Result<std::vector<std::string>> LdcacheLocator::Locate(const std::string& name) const {
  const auto found = cache_->Lookup({name});
  if (!found.lib32.empty())
    logger_->Warningf("Ignoring 32-bit libraries for {}: {}", name, GoList(found.lib32));
  // A library known only in 32-bit form counts as not found, and wrapping ErrNotFound keeps that
  // recognisable with Is.
  if (found.lib64.empty())
    return Fail(Wrapf("64-bit library {}: {}", name, ErrNotFound()));
  return found.lib64;
}

std::shared_ptr<const Locator> NewLdcacheLocator(const LocatorOptions& options) {
  const LocatorOptions settings = withDefaultLogger(options);
  auto cache = ldcache::New(settings.logger, settings.root);
  if (!cache) {
    settings.logger->Warningf("Failed to load ldcache: {}", cache.error());
    return nullptr;
  }
  return std::make_shared<const LdcacheLocator>(settings.logger, std::move(*cache));
}

std::shared_ptr<const Locator> NewLibraryLocator(LocatorOptions options) {
  options = withDefaultLogger(std::move(options));
  if (!options.searchPaths.empty()) {
    return std::make_shared<const SymlinkLocator>(
        LocatorOptions{.logger = options.logger, .root = "/", .searchPaths = options.searchPaths});
  }
  options.searchPaths = defaultLibraryDirectories();
  std::vector<std::shared_ptr<const Locator>> members{
      std::make_shared<const SymlinkLocator>(options)};
  if (auto cached = NewLdcacheLocator(options))
    members.push_back(std::move(cached));
  return std::make_shared<const FirstOf>(std::move(members));
}

}  // namespace vxu::lookup
