// An in-memory FileSystem for unit tests: files are added with their contents, directories exist
// as the parents of files (or when added empty), and chosen patterns can be made to fail.
#pragma once

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/qovxu/filesystem.h"

namespace vxu::qovxu::testing {

// Holds files and directories as full path strings in ordered containers, so each query is a
// lookup or a scan over text. The adding calls return the object for chaining and record parent
// directories as they go, and the const overrides rely on that when they match, list or stat a
// directory. Paths are compared as spelled, apart from trailing slashes in Stat.
class MemFS final : public FileSystem {
 public:
  // Adding the same path again replaces its content.
  MemFS& File(const std::string& path, std::string content = "") {
    files_[path] = std::move(content);
    addParents(path);
    return *this;
  }
  MemFS& Dir(const std::string& path) {
    dirs_.insert(path);
    addParents(path);
    return *this;
  }
  // Compared as exact text with the pattern given to Glob, before any matching starts.
  MemFS& FailGlob(const std::string& pattern) {
    failingPatterns_.insert(pattern);
    return *this;
  }

  Result<std::vector<std::string>> Glob(const std::string& pattern) const override {
    if (failingPatterns_.contains(pattern))
      return Fail(Error("syntax error in pattern"));
    std::vector<std::string> matches;
    const auto collect = [&](const std::string& path) {
      if (::fnmatch(pattern.c_str(), path.c_str(), FNM_PATHNAME) == 0)
        matches.push_back(path);
    };
    for (const auto& [path, content] : files_)
      collect(path);
    for (const auto& path : dirs_)
      collect(path);
    // Plain string order would put "/a-b/x" before "/a/x", because '-' sorts below '/'; by
    // elements, "a" comes before "a-b".
    std::ranges::sort(matches, [](const std::string& a, const std::string& b) {
      return elements(a) < elements(b);
    });
    return matches;
  }

  // Yields direct children only: for "/a", "/a/b/c" is skipped here and "b" comes from its entry
  // in dirs_. An unknown directory or a file gives an empty list.
  std::vector<std::string> List(const std::string& dir) const override {
    std::set<std::string> names;  // a directory may hold files as well
    const std::string prefix = dir + "/";
    const auto collect = [&](const std::string& path) {
      if (path.starts_with(prefix) && path.find('/', prefix.size()) == path.npos)
        names.insert(path.substr(prefix.size()));
    };
    for (const auto& [path, content] : files_)
      collect(path);
    for (const auto& path : dirs_)
      collect(path);
    return {names.begin(), names.end()};
  }

  Result<std::string> ReadFile(const std::string& path) const override {
    const auto file = files_.find(path);
    if (file == files_.end())
      return Fail(Errorf("open {}: No such file or directory", path));
    return file->second;
  }

  Result<FileInfo> Stat(const std::string& path) const override {
    std::string clean = path;
    // Stops at one character so that "/" survives.
    while (clean.size() > 1 && clean.ends_with('/'))
      clean.pop_back();
    const std::string name = clean.substr(clean.rfind('/') + 1);
    if (dirs_.contains(clean))
      return FileInfo{name, S_IFDIR | 0755, 0};
    const auto file = files_.find(clean);
    if (file == files_.end())
      return Fail(Errorf("stat {}: No such file or directory", path));
    return FileInfo{name, S_IFREG | 0644, static_cast<std::int64_t>(file->second.size())};
  }

 private:
  // The search starts at 1 to skip the leading slash: "/a/b/c" adds "/a" and "/a/b", but neither
  // "/" nor the path itself.
  void addParents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != path.npos; slash = path.find('/', slash + 1)) {
      dirs_.insert(path.substr(0, slash));
    }
  }
  // Comparing element by element orders matches the way a directory-by-directory walk does.
  static std::vector<std::string> elements(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t slash; (slash = path.find('/', start)) != path.npos; start = slash + 1) {
      parts.push_back(path.substr(start, slash - start));
    }
    parts.push_back(path.substr(start));
    return parts;
  }

  std::map<std::string, std::string> files_;
  std::set<std::string> dirs_;
  std::set<std::string> failingPatterns_;
};

}  // namespace vxu::qovxu::testing
