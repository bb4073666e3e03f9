/*
 * Builds link-laden trees on disk and judges whether a resolved path stays within one, walking it
 * component by component with lstat so links are seen and not followed.
 */
#include "fuzz/fixed_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fuzz/check.h"
#include "fuzz/scratch_dir.h"

namespace vxu::fuzz {

std::string MakeFixedTree(const std::string& name, std::initializer_list<TreeEntry> entries) {
  const std::string root = ScratchDir() + "/" + name;
  std::filesystem::create_directories(root);
  for (const auto& entry : entries) {
    const std::filesystem::path path = root + "/" + entry.path;
    std::filesystem::create_directories(path.parent_path());
    if (!entry.target.empty()) {
      // symlink fails on an existing name, so a tree with links can be made once per process.
      Require(::symlink(entry.target.c_str(), path.c_str()) == 0, "a tree link can be made");
    } else if (entry.path.ends_with('/')) {
      std::filesystem::create_directories(path);
    } else {
      // The writer prepends the scratch directory itself, hence the relative name.
      WriteScratchFile(std::filesystem::relative(path, ScratchDir()).string(), "x");
    }
  }
  return root;
}

bool StaysInside(const std::string& root, const std::string& path) {
  const std::string seen = path.c_str();
  // The added slash keeps a sibling such as "/r2" from passing for root "/r".
  if (seen != root && !seen.starts_with(root + "/"))
    return false;
  std::string prefix = root;
  for (const auto& component : std::filesystem::path(seen.substr(root.size())).relative_path()) {
    if (component == "..")
      return false;
    prefix += "/" + component.string();
    struct stat info {};
    if (::lstat(prefix.c_str(), &info) != 0)
      return true;  // nothing below a missing component exists
    if (S_ISLNK(info.st_mode))
      return false;
  }
  return true;
}

}  // namespace vxu::fuzz
