/*
 * Creates real files, directories and links for tests and takes them down again. The constructor
 * makes a uniquely named root, the creating members turn relative names into paths below it
 * through Path, and the destructor removes the root. Errors while creating are thrown, whereas
 * errors while removing go into an ignored error code, because a destructor must not throw.
 */
#include "internal/testsupport/temp_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vxu::testsupport {
namespace fs = std::filesystem;

namespace {

// The reason is taken from errno, so nothing that may change it should run between the failed call
// and this one.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void makeParents(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
}

// A test may leave a directory without write or search permission behind (to show a refusal);
// give every directory its owner's rights back so that removal can reach inside.
void restoreOwnerRights(const fs::path& root) {
  std::error_code ignored;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      // The iterator enters a directory only when it is next advanced, so rights added here come
      // in time for the descent.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
}

}  // namespace

TempTree::TempTree() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vxu-test.XXXXXX";
  // mkdtemp replaces the X's in place, so afterwards `pattern` holds the name of the directory
  // made.
  if (::mkdtemp(pattern.data()) == nullptr) {
    fail("mkdtemp " + pattern);
  }
  root_ = pattern;
}

TempTree::~TempTree() {
  std::error_code ignored;
  restoreOwnerRights(root_);
  fs::remove_all(root_, ignored);
}

std::string TempTree::Path(std::string_view relative) const {
  return relative.empty() ? root_ : root_ + "/" + std::string(relative);
}

std::string TempTree::WriteFile(std::string_view relative, std::string_view content,
                                mode_t mode) const {
  const std::string path = Path(relative);
  WriteText(path, content);
  // A mode given at creation would be cut by the umask; chmod sets it exactly.
  if (::chmod(path.c_str(), mode) != 0) {
    fail("chmod " + path);
  }
  return path;
}

std::string TempTree::MakeDir(std::string_view relative, mode_t mode) const {
  const std::string path = Path(relative);
  fs::create_directories(path);
  // Only the last directory gets `mode`, also when it existed before.
  if (::chmod(path.c_str(), mode) != 0) {
    fail("chmod " + path);
  }
  return path;
}

std::string TempTree::Symlink(std::string_view relative, std::string_view target) const {
  const std::string path = Path(relative);
  makeParents(path);
  fs::create_symlink(fs::path(target), path);
  return path;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fail("open " + path);
  }
  std::ostringstream out;
  // An empty file sets failbit on `out` here, but str() still returns an empty string.
  out << in.rdbuf();
  return out.str();
}

void WriteText(const std::string& path, std::string_view text) {
  makeParents(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.write(text.data(), static_cast<std::streamsize>(text.size()))) {
    fail("write " + path);
  }
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // lstat reports a link's own mode, not its target's.
  if (::lstat(path.c_str(), &st) != 0) {
    fail("lstat " + path);
  }
  return st.st_mode & 07777;
}

}  // namespace vxu::testsupport
