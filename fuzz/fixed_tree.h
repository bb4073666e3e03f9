// Small directory trees below the scratch directory for the targets that resolve paths inside a
// root: a few directories and files, and symbolic links that point outside the root absolutely,
// by "..", in a loop and through each other.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

namespace vxu::fuzz {

struct TreeEntry {
  std::string path;    // relative to the tree's root; a trailing "/" makes a directory
  std::string target;  // non-empty: a symbolic link with this target
};

// Makes the tree below ScratchDir()/`name` and returns the root's path. Aborts on failure.
std::string MakeFixedTree(const std::string& name, std::initializer_list<TreeEntry> entries);

// True when `path`, as a system call sees it (up to a NUL), names `root` or lies below it, and no
// existing directory or file on the way from `root` is a symbolic link, so that opening it cannot
// leave `root`.
bool StaysInside(const std::string& root, const std::string& path);

}  // namespace vxu::fuzz
