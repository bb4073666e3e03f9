/*
 * Checks the path-based join, which returns a string and changes nothing on disk. Most cases run
 * on an in-memory tree rooted at /r, where links and error numbers can be set per path; the last
 * test uses real links in a temporary directory. The join asks for the status of one growing
 * candidate path at a time and reads a link only after that status says it is one, and the fake
 * relies on this order.
 */
#include "internal/securejoin/securejoin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "internal/testsupport/temp_tree.h"

namespace vxu::securejoin {
namespace {

// A made-up tree: paths that are directories, paths that are links (with their text), and paths
// whose examination fails with a given error number.
class FakeVFS : public VFS {
 public:
  // Keys are full paths including the root, spelled with single slashes as the join builds them,
  // since lookups compare exact strings.
  std::map<std::string, std::string> links;
  std::map<std::string, int> failures;
  std::vector<std::string> directories;

  Result<struct stat> Lstat(const std::string& path) const override {
    struct stat status {};
    // Failures are looked up first, so an entry here wins over a link or directory of the same
    // path.
    if (auto failure = failures.find(path); failure != failures.end()) {
      return Fail(SystemError("lstat", path, failure->second));
    }
    if (links.contains(path)) {
      status.st_mode = S_IFLNK | 0777;
      return status;
    }
    if (std::find(directories.begin(), directories.end(), path) != directories.end()) {
      status.st_mode = S_IFDIR | 0755;
      return status;
    }
    // Unlisted paths are missing, which the join treats as plain names.
    return Fail(SystemError("lstat", path, ENOENT));
  }
  // `at` throws for a path that is not a link; the join asks only after `Lstat` has returned
  // S_IFLNK.
  Result<std::string> Readlink(const std::string& path) const override { return links.at(path); }
};

TEST(SecureJoinVFS, LinksAndDotDotStayUnderTheRoot) {
  auto vfs = std::make_shared<FakeVFS>();
  vfs->directories = {"/r/usr", "/r/usr/lib", "/r/data"};
  // Links may lead to links: /chain/lib becomes up/usr/lib, `up` is held at /r, and the result is
  // /r/usr/lib. In /missing/../opt/x the ".." drops the missing name again, and `opt` is still
  // followed, giving /r/x.
  vfs->links = {
      {"/r/opt", "/"},
      {"/r/up", "../.."},
      {"/r/usr/lib/abs", "/data"},
      {"/r/usr/lib/rel", "../../data"},
      {"/r/chain", "up/usr"},
      {"/r/etc", "/etc-real"},
  };
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"/opt/tarvex", "/r/tarvex"},
      {"/up/up/etc/passwd", "/r/etc-real/passwd"},
      {"../../../x", "/r/x"},
      {"/usr/lib/abs/file", "/r/data/file"},
      {"/usr/lib/rel/file", "/r/data/file"},
      {"/chain/lib", "/r/usr/lib"},
      {"/missing/../opt/x", "/r/x"},
      {"//./usr//lib/", "/r/usr/lib"},
      {"", "/r"},
      {"/missing/deeper/name", "/r/missing/deeper/name"},
  };
  for (const auto& c : cases) {
    auto joined = SecureJoinVFS("/r", c.path, vfs);
    ASSERT_TRUE(joined.has_value()) << c.path << ": " << joined.error().Text();
    EXPECT_EQ(*joined, c.want) << c.path;
  }
}

TEST(SecureJoinVFS, FailsOnLinkLoopsAndOnErrorsOtherThanMissing) {
  auto vfs = std::make_shared<FakeVFS>();
  vfs->links = {{"/r/a", "b"}, {"/r/b", "/a"}};
  // The two errors part ways: EACCES ends the join, while ENOTDIR counts as missing, so the name
  // is kept and the join goes on to `x`.
  vfs->failures = {{"/r/locked", EACCES}, {"/r/notdir", ENOTDIR}};

  auto loop = SecureJoinVFS("/r", "/a/x", vfs);
  ASSERT_FALSE(loop.has_value());
  EXPECT_NE(loop.error().Text().find("too many symbolic links"), std::string::npos);

  auto locked = SecureJoinVFS("/r", "/locked/x", vfs);
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error().Text(), "lstat /r/locked: Permission denied");
  EXPECT_FALSE(IsNotExist(locked.error()));

  auto notDir = SecureJoinVFS("/r", "/notdir/x", vfs);
  ASSERT_TRUE(notDir.has_value());
  EXPECT_EQ(*notDir, "/r/notdir/x");
}

TEST(SecureJoinVFS, RejectsANulByteThatWouldHideADotDot) {
  auto vfs = std::make_shared<FakeVFS>();
  using namespace std::string_literals;
  // The last pair puts the NUL in the root, which is checked as well as the path.
  const std::pair<std::string, std::string> cases[] = {
      {"/r", "..\0x"s}, {"/r", "usr/..\0/etc"s}, {"/r\0/"s, "etc"}};
  for (const auto& [root, path] : cases) {
    auto joined = SecureJoinVFS(root, path, vfs);
    ASSERT_FALSE(joined.has_value()) << *joined;
    EXPECT_NE(joined.error().Text().find("NUL byte in path"), std::string::npos);
  }
}

TEST(SecureJoinVFS, RealFileSystemLinksOutOfTheRootAreRedirected) {
  testsupport::TempTree tree;
  const std::filesystem::path root(tree.Root());
  tree.MakeDir("usr/local");
  tree.Symlink("opt", "/");
  // Four steps up from usr/local, which is only two levels deep, would pass the root by two; the
  // join stops at the root.
  tree.Symlink("usr/local/tarvex", "../../../..");

  // No `vfs` is given, so the real file system is read. etc/passwd does not exist in the tree and
  // is joined by name alone.
  EXPECT_EQ(SecureJoinVFS(root, "/opt/etc/passwd").value(), (root / "etc/passwd").string());
  EXPECT_EQ(SecureJoinVFS(root, "/usr/local/tarvex/lib").value(), (root / "lib").string());
  EXPECT_EQ(SecureJoinVFS(root, "usr/local").value(), (root / "usr/local").string());
}

}  // namespace
}  // namespace vxu::securejoin
