// A temporary directory tree for tests: made fresh under $TMPDIR for each object and removed with
// everything in it, read-only directories included, when the object goes. The helpers create
// missing parent directories, so a test states only the files it is about.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vxu::testsupport {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Root() const { return root_; }
  // The absolute path of `relative` inside the tree ("" is the root itself).
  std::string Path(std::string_view relative) const;

  // Each returns the absolute path it made.
  std::string WriteFile(std::string_view relative, std::string_view content = "",
                        mode_t mode = 0644) const;
  std::string MakeDir(std::string_view relative, mode_t mode = 0755) const;
  std::string Symlink(std::string_view relative, std::string_view target) const;

 private:
  std::string root_;
};

// Whole-file helpers on absolute paths; a failure throws, which fails the test that called them.
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, std::string_view text);
mode_t ModeOf(const std::string& path);

}  // namespace vxu::testsupport
