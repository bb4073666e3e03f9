#include "internal/oci/runtime_low_level.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "internal/base/gofmt.h"
#include "internal/lookup/executable.h"
#include "internal/lookup/path.h"
#include "internal/oci/runtime_path.h"
#include "internal/oci/runtime_syscall_exec.h"

namespace vxu::oci {
namespace {

// The locator's candidates are patterns: a name or directory with one of these is globbed.
bool hasPatternCharacter(std::string_view text) {
  return text.find_first_of("*?[\\") != text.npos;
}

// An absolute path that cleaning leaves as it is: no empty, "." or ".." element, no trailing "/".
bool isCleanAbsolute(std::string_view dir) {
  if (dir == "/")
    return true;
  if (!dir.starts_with('/'))
    return false;
  for (size_t start = 1; start <= dir.size();) {
    const size_t end = std::min(dir.find('/', start), dir.size());
    const std::string_view element = dir.substr(start, end - start);
    if (element.empty() || element == "." || element == "..")
      return false;
    start = end + 1;
  }
  return true;
}

// The directories the executable locator searches under the root "/", each once and as the
// locator writes it (cleaned, with "/" before a relative one).
struct SearchDirs {
  std::vector<std::string> dirs;
  bool patterned = false;  // the locator would glob in some directory
};

SearchDirs executableSearchDirs() {
  SearchDirs search;
  for (auto& dir : lookup::GetPaths("/")) {
    std::string cleaned = isCleanAbsolute(dir) ? std::move(dir) : lookup::JoinPath({"/", dir});
    if (std::ranges::find(search.dirs, cleaned) != search.dirs.end())
      continue;
    search.patterned = search.patterned || hasPatternCharacter(cleaned);
    search.dirs.push_back(std::move(cleaned));
  }
  return search;
}

// The name of a file directly in a directory: what the locator's joining leaves as it is.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == name.npos;
}

// What the locator accepts, in one system call: it finds a path without following links and then
// checks, following them, for a non-directory with an execute bit. A path that exists only as a
// dangling link fails both ways.
bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && (info.st_mode & 0111) != 0;
}

// The executable that the executable locator finds for `candidate`, found with one `stat` per
// search directory; nullopt when there is none. Where the locator would glob or clean the joined
// path, the locator itself searches.
std::optional<std::string> findQuietly(const std::shared_ptr<const logger::Logger>& logger,
                                       const std::string& candidate, const SearchDirs& search) {
  if (candidate.find('/') != candidate.npos) {
    if (isExecutableFile(candidate))
      return candidate;
    return std::nullopt;
  }
  if (search.patterned || hasPatternCharacter(candidate) || !isPlainName(candidate)) {
    const auto found = lookup::NewExecutableLocator(logger, "/")->Locate(candidate);
    if (found && !found->empty())
      return found->front();
    return std::nullopt;
  }
  std::string path;  // one buffer for every directory's path
  for (const auto& dir : search.dirs) {
    path.assign(dir == "/" ? "" : dir).append("/").append(candidate);
    if (isExecutableFile(path))
      return path;
  }
  return std::nullopt;
}

// The search as the debug log tells it: every directory and candidate the locator tries.
Result<std::string> findTelling(const std::shared_ptr<const logger::Logger>& logger,
                                const std::vector<std::string>& candidates) {
  const auto locator = lookup::NewExecutableLocator(logger, "/");
  for (const auto& candidate : candidates) {
    // Kept as written ("library" for a binary, "<nil>" for no error): log readers match these
    // lines.
    logger->Debugf("Looking for runtime library '{}'", candidate);
    const auto targets = locator->Locate(candidate);
    if (targets && !targets->empty()) {
      logger->Debugf("Found runtime binary '{}'", GoList(*targets));
      return targets->front();
    }
    logger->Debugf("Runtime binary '{}' not found: {} (targets={})", candidate,
                   targets ? std::string("<nil>") : targets.error().Text(),
                   GoList(targets ? *targets : std::vector<std::string>{}));
  }
  return Fail(Errorf("no runtime binary found from candidate list: {}", GoList(candidates)));
}

}  // namespace

Result<std::string> findRuntime(const std::shared_ptr<const logger::Logger>& logger,
                                const std::vector<std::string>& candidates) {
  if (candidates.empty())
    return Fail(Errorf("at least one runtime candidate must be specified"));
  if (logger->Enabled(logger::Level::Debug))
    return findTelling(logger, candidates);
  // Nothing shows how the search went, so it is done without the locator, whose pattern
  // expansion, path cleaning and three checks per directory were half of what the shim spent
  // on a command it only forwards.
  const SearchDirs searchDirs = executableSearchDirs();
  for (const auto& candidate : candidates) {
    if (auto found = findQuietly(logger, candidate, searchDirs))
      return std::move(*found);
  }
  return Fail(Errorf("no runtime binary found from candidate list: {}", GoList(candidates)));
}

Result<std::shared_ptr<const Runtime>> NewLowLevelRuntime(
    const std::shared_ptr<const logger::Logger>& logger,
    const std::vector<std::string>& candidates) {
  auto path = findRuntime(logger, candidates);
  if (!path)
    return Fail(Errorf("error locating runtime: {}", path.error()));
  // Kept as written (lower case): log readers match this line.
  logger->Infof("using low-level runtime {}", *path);
  // The search has just checked what NewRuntimeForPath checks (an executable non-directory).
  return std::make_shared<const PathRuntime>(logger, std::move(*path),
                                             std::make_shared<const SyscallExec>());
}

}  // namespace vxu::oci
