/*
 * Resolves a program name to a path by one of two routes. A bare name goes through the inherited
 * prefix search, where the accept override judges each candidate by the mode already found; a name
 * with a slash skips the prefixes and the root and is checked directly. The factory puts the extra
 * directories ahead of those from GetPaths and sets the count to 1, which stops the search at the
 * first hit.
 */
#include "internal/lookup/executable.h"

#include <algorithm>
#include <cstdlib>

#include "internal/base/path.h"
#include "internal/lookup/filters.h"

namespace vxu::lookup {

Result<std::vector<std::string>> ExecutableLocator::Locate(const std::string& name) const {
  if (name.find('/') == name.npos)
    return FileLocator::Locate(name);
  if (auto accepted = AssertExecutable(name); !accepted) {
    // Kept as written ("absolute" also for a relative path): callers match this text.
    return Fail(Errorf("absolute path {} is not an executable file: {}", name, accepted.error()));
  }
  return std::vector<std::string>{name};
}

Result<> ExecutableLocator::accept(const GlobMatch& candidate) const {
  return AssertExecutableOfMode(candidate.path, candidate.mode);
}

std::shared_ptr<const Locator> NewExecutableLocator(std::shared_ptr<const logger::Logger> logger,
                                                    const std::string& root,
                                                    const std::vector<std::string>& extraPaths) {
  std::vector<std::string> searchPaths = extraPaths;
  // A directory that is in both lists does no harm: FileLocator drops repeated search paths and
  // keeps the first, so the extra paths retain their precedence.
  std::ranges::move(GetPaths(root), std::back_inserter(searchPaths));
  return std::make_shared<const ExecutableLocator>(
      LocatorOptions{.logger = std::move(logger),
                     .root = root,
                     .searchPaths = std::move(searchPaths),
                     .count = 1});
}

std::vector<std::string> GetPaths(const std::string& root) {
  const char* path = std::getenv("PATH");
  std::vector<std::string> dirs = SplitList(path == nullptr ? "" : path);
  for (const char* standard :
       {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    // Compares text, so "/usr/bin/" in PATH does not count as "/usr/bin". With PATH "/opt:/bin"
    // the result is those two, then the five other standard directories in the order above.
    if (std::ranges::find(dirs, standard) == dirs.end())
      dirs.emplace_back(standard);
  }
  if (root.empty() || root == "/")
    return dirs;
  std::vector<std::string> rooted;
  // Copies rather than moves, because `dirs` is appended unchanged below: root "/r" with "/a" and
  // "/b" gives "/r/a", "/r/b", "/a", "/b".
  for (const auto& dir : dirs)
    rooted.push_back(JoinPath({root, dir}));
  std::ranges::copy(dirs, std::back_inserter(rooted));
  return rooted;
}

}  // namespace vxu::lookup
