// A temporary directory tree for the locator tests, removed when the test ends.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vxu::lookup::testing {

// Owns one uniquely named directory for its lifetime. The helpers take paths relative to it,
// create missing parent directories and return the full path, so a test can compare results with
// it directly.
class TempTree {
 public:
  TempTree() {
    // mkdtemp replaces the X characters in place, so it needs a writable string of its own.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vxu-lookup.XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
  }
  ~TempTree() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  std::string file(const std::string& relative, mode_t mode = 0644) const {
    const std::string full = path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    // The temporary stream closes at the end of this statement, so the content is written before
    // the mode changes, even to a read-only one.
    std::ofstream(full) << "x";
    ::chmod(full.c_str(), mode);
    return full;
  }
  std::string dir(const std::string& relative) const {
    std::filesystem::create_directories(path(relative));
    return path(relative);
  }
  std::string link(const std::string& relative, const std::string& target) const {
    const std::string full = path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    // The target is stored as given and may be relative or missing.
    std::filesystem::create_symlink(target, full);
    return full;
  }

 private:
  std::string root_;
};

}  // namespace vxu::lookup::testing
