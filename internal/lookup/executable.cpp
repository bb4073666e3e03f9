#include "internal/lookup/executable.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "internal/lookup/filters.h"
#include "internal/lookup/glob.h"
#include "internal/lookup/path.h"

namespace vxu::lookup {

namespace {

// A name that joining to a directory leaves as it is, and that Glob takes literally.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && !HasMeta(name);
}

// What `assertExecutable` accepts: a non-directory with an execute bit, links followed.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && (info.st_mode & 0111) != 0;
}

}  // namespace

ExecutableLocator::ExecutableLocator(LocatorOptions options)
    : FileLocator(std::move(options)),
      literalPrefixes_(std::ranges::none_of(prefixes_, [](const auto& p) { return HasMeta(p); })) {}

std::optional<std::string> ExecutableLocator::findWithoutGlob(const std::string& name) const {
  for (const auto& prefix : prefixes_) {
    std::string path = prefix == "/" ? "/" + name : prefix + "/" + name;
    if (isExecutableFile(path))
      return path;
  }
  return std::nullopt;
}

Result<std::vector<std::string>> ExecutableLocator::Locate(const std::string& name) const {
  if (name.find('/') == name.npos) {
    const bool quickly = literalPrefixes_ && settings_.count == 1 && isPlainName(name) &&
                         !settings_.logger->Enabled(logger::Level::Debug);
    if (!quickly)
      return FileLocator::Locate(name);
    if (auto found = findWithoutGlob(name))
      return std::vector<std::string>{std::move(*found)};
    return notFound(name);
  }
  if (auto accepted = assertExecutable(name); !accepted) {
    // Kept as written ("absolute" also for a relative path): callers match this text.
    return Fail(Errorf("absolute path {} is not an executable file: {}", name, accepted.error()));
  }
  return std::vector<std::string>{name};
}

std::shared_ptr<const Locator> NewExecutableLocator(std::shared_ptr<const logger::Logger> logger,
                                                    const std::string& root,
                                                    const std::vector<std::string>& extraPaths) {
  std::vector<std::string> searchPaths = extraPaths;
  std::ranges::copy(GetPaths(root), std::back_inserter(searchPaths));
  return std::make_shared<const ExecutableLocator>(
      LocatorOptions{.logger = std::move(logger),
                     .root = root,
                     .searchPaths = std::move(searchPaths),
                     .filter = assertExecutable,
                     .count = 1});
}

std::vector<std::string> GetPaths(const std::string& root) {
  const char* path = std::getenv("PATH");
  std::vector<std::string> dirs = SplitList(path == nullptr ? "" : path);
  for (const char* standard :
       {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    if (std::ranges::find(dirs, standard) == dirs.end())
      dirs.emplace_back(standard);
  }
  if (root.empty() || root == "/")
    return dirs;
  std::vector<std::string> rooted;
  for (const auto& dir : dirs)
    rooted.push_back(JoinPath({root, dir}));
  std::ranges::copy(dirs, std::back_inserter(rooted));
  return rooted;
}

}  // namespace vxu::lookup
