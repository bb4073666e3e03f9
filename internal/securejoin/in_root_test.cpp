/*
 * Checks descriptor-based resolution against a temporary tree with two siblings: `root`, which
 * plays the container, and `host`, which must stay untouched. Both hold an etc/file, so a
 * resolution that escaped could still succeed; the tests therefore compare device and inode
 * numbers or inspect the host's side afterwards. The fixture lays out the common tree, a test adds
 * its links and opens the root with the resolution its parameter selects. Descriptors that come
 * back are then compared, or handed to the free functions that remove entries and change modes.
 */
#include "internal/securejoin/in_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "internal/base/gofmt.h"
#include "internal/securejoin/securejoin.h"
#include "internal/securejoin/testing_swapper.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::securejoin {
namespace {

namespace fs = std::filesystem;

// Every test runs with the kernel's resolution and with the descriptor walk of older kernels.
class InRoot : public ::testing::TestWithParam<Resolution> {
 protected:
  // The host's file gets 0600, a mode no test asks for, so a mode change that strayed to it would
  // show.
  void SetUp() override {
    tree.MakeDir("root/usr/lib");
    tree.WriteFile("root/etc/file");
    tree.WriteFile("host/etc/file");
    ::chmod(tree.Path("host/etc/file").c_str(), 0600);
  }
  Root open() const {
    auto root = Root::Open(tree.Path("root"), {.resolution = GetParam()});
    // ASSERT_TRUE returns without a value and so compiles only in functions returning void; hence
    // the EXPECT_TRUE.
    EXPECT_TRUE(root.has_value());
    return *std::move(root);
  }
  // Whether `fd` refers to the file at `path`.
  static bool same(const UniqueFd& fd, const std::string& path) {
    // Device and inode are compared together because inode numbers are unique only within one file
    // system. fstat accepts O_PATH descriptors, and stat follows a link at the end of `path`.
    struct stat a {
    }, b{};
    return ::fstat(fd.Get(), &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  }
  testsupport::TempTree tree;
};

TEST_P(InRoot, LinksAndDotDotResolveInsideTheRoot) {
  tree.Symlink("root/abs", tree.Path("host"));
  // Starts at the root itself, so all three steps up are held there and /up/etc/file comes out as
  // etc/file.
  tree.Symlink("root/up", "../../..");
  tree.Symlink("root/top", "/");
  // A relative text counts from the link's own directory: two steps up from usr/lib is the root,
  // then etc/file.
  tree.Symlink("root/usr/lib/etc-link", "../../etc/file");
  // Repeats the host path below the root: with the tree at /tmp/t, `abs` says /tmp/t/host and must
  // arrive at /tmp/t/root/tmp/t/host. The real /tmp/t/host exists too, so an escape would open
  // without an error and only `same` would expose it.
  tree.MakeDir("root" + tree.Path("host"));
  const Root root = open();
  const struct {
    const char* path;
    std::string want;
  } cases[] = {
      {"/abs", tree.Path("root") + tree.Path("host")},
      {"/up/etc/file", tree.Path("root/etc/file")},
      {"../../etc/file", tree.Path("root/etc/file")},
      {"/top/usr/../usr/lib", tree.Path("root/usr/lib")},
      {"usr/lib/etc-link", tree.Path("root/etc/file")},
      {"", tree.Path("root")},
      {"/up", tree.Path("root")},
  };
  for (const auto& c : cases) {
    auto fd = root.Resolve(c.path);
    ASSERT_TRUE(fd.has_value()) << c.path << ": " << fd.error().Text();
    EXPECT_TRUE(same(*fd, c.want)) << c.path << " should be " << c.want;
  }
}

TEST_P(InRoot, MissingPathsLoopsAndFilesOnTheWayFail) {
  tree.Symlink("root/a", "b");
  // An absolute text starts again at the root, so the loop a, b, a passes through a relative and
  // an absolute link.
  tree.Symlink("root/b", "/a");
  const Root root = open();
  auto missing = root.Resolve("/usr/missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(IsNotExist(missing.error()));
  // The message carries the path as the host would name it, not the path inside the root.
  EXPECT_NE(missing.error().Text().find(tree.Path("root/usr/missing")), std::string::npos)
      << missing.error().Text();
  auto loop = root.Resolve("/a");
  ASSERT_FALSE(loop.has_value());
  // The walk turns a refused `Follow` into ELOOP, the kernel's own error for this, so one text
  // fits both resolutions.
  EXPECT_NE(loop.error().Text().find("Too many levels of symbolic links"), std::string::npos);
  EXPECT_FALSE(root.Resolve("/etc/file/x").has_value());
  // Cleaning the text first would reduce this to /etc and succeed; a regular file cannot be
  // stepped through, not even by "..".
  EXPECT_FALSE(root.Resolve("/etc/file/..").has_value());
}

// A system call would read "..\0x" as "..": from the root's own descriptor, its parent.
TEST_P(InRoot, APathWithANulByteNamesNothing) {
  using namespace std::string_literals;
  const Root root = open();
  // The `s` suffix keeps the bytes after the NUL; a plain literal converted to a string would end
  // at it.
  for (const std::string& path : {"..\0x"s, "usr/..\0/etc"s, "etc\0"s}) {
    const auto resolved = root.Resolve(path);
    ASSERT_FALSE(resolved.has_value()) << Quote(path);
    EXPECT_NE(resolved.error().Text().find("NUL byte in path"), std::string::npos);
    EXPECT_FALSE(root.MakeDirectories(path, 0755).has_value()) << Quote(path);
  }
  const auto opened = root.Resolve("usr");
  ASSERT_TRUE(opened.has_value());
  // Relative to usr, a bare ".." is the root, so without the refusal this call would start
  // emptying it, usr/lib included.
  EXPECT_FALSE(RemoveAllAt(opened->Get(), "..\0x"s, "usr/..").has_value());
  EXPECT_TRUE(fs::exists(tree.Path("root/usr/lib")));
}

TEST_P(InRoot, MakeDirectoriesCreatesInsideTheRootEvenThroughDanglingLinks) {
  // The target exists neither on the host nor below the root. openat2 therefore reports ENOENT and
  // the creating walk takes over, following the link and making the missing directories under the
  // root.
  tree.Symlink("root/opt", tree.Path("host/new"));
  const Root root = open();
  auto made = root.MakeDirectories("/opt/tarvex/lib", 0755);
  ASSERT_TRUE(made.has_value()) << made.error().Text();
  const std::string inRoot = tree.Path("root") + tree.Path("host/new/tarvex/lib");
  EXPECT_TRUE(same(*made, inRoot));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(inRoot)));
  EXPECT_FALSE(fs::exists(tree.Path("host/new"))) << "nothing may be made on the host";

  auto existing = root.MakeDirectories("usr/lib", 0700);
  ASSERT_TRUE(existing.has_value());
  EXPECT_TRUE(same(*existing, tree.Path("root/usr/lib")));
  EXPECT_FALSE(root.MakeDirectories("/etc/file", 0755).has_value());
  EXPECT_FALSE(root.MakeDirectories("/etc/file/x", 0755).has_value());
  // `x` has to be missing: with the kernel's resolution an existing directory is returned before
  // the check for ".." is reached.
  EXPECT_FALSE(root.MakeDirectories("/usr/../x", 0755).has_value());
}

TEST_P(InRoot, RemoveAllAtRemovesTheTreeButNothingALinkPointsTo) {
  tree.WriteFile("root/victim/deep/er/file");
  tree.Symlink("root/victim/host", tree.Path("host"));
  // From root/victim/deep three steps up leave the root, so on the host this link really reaches
  // host/etc.
  tree.Symlink("root/victim/deep/etc", "../../../host/etc");
  const Root root = open();
  auto top = root.Resolve("/");
  ASSERT_TRUE(top.has_value());
  ASSERT_TRUE(RemoveAllAt(top->Get(), "victim", "victim").has_value());
  // symlink_status does not follow a final link, so a leftover entry of whatever type would count
  // as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree.Path("root/victim"))));
  EXPECT_TRUE(fs::exists(tree.Path("host/etc/file")));
  EXPECT_TRUE(RemoveAllAt(top->Get(), "victim", "victim").has_value()) << "already gone";
}

TEST(EntriesAt, ListsNamesInLexicalOrderAndLeavesTheDescriptorOpen) {
  testsupport::TempTree tree;
  // "a.10" sorts before "a.2" because bytes are compared, not numbers, and "c/d" contributes only
  // "c", since the listing does not descend.
  for (const char* name : {"b", "a.2", "a.10", "c/d"})
    tree.WriteFile(std::string("dir/") + name);
  tree.Symlink("dir/link", "/nowhere");
  const UniqueFd dir(::open(tree.Path("dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.Valid());
  // The duplicate inside `EntriesAt` shares its position with `dir`; without the rewind the second
  // listing would start at the end and come back empty.
  for (int listing = 0; listing < 2; ++listing) {
    auto names = EntriesAt(dir.Get(), "dir");
    ASSERT_TRUE(names.has_value()) << names.error().Text();
    EXPECT_EQ(*names, (std::vector<std::string>{"a.10", "a.2", "b", "c", "link"}));
  }
  const UniqueFd path(::open(tree.Path("dir").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // An O_PATH descriptor cannot be read: an error, never an empty directory.
  EXPECT_EQ(EntriesAt(path.Get(), "dir").error().Text(), "readdir dir: Bad file descriptor");
}

TEST_P(InRoot, ChangeModeActsOnTheResolvedFileAndRefusesLinks) {
  tree.Symlink("root/etc/link", tree.Path("host/etc/file"));
  const Root root = open();
  auto file = root.Resolve("/etc/file");
  ASSERT_TRUE(file.has_value());
  // The resolved directory swapped for a link to the host: the change still reaches the file.
  fs::rename(tree.Path("root/etc"), tree.Path("root/etc.real"));
  fs::create_directory_symlink(tree.Path("host/etc"), tree.Path("root/etc"));
  ASSERT_TRUE(ChangeMode(file->Get(), 0640, "/etc/file").has_value());
  EXPECT_EQ(fs::status(tree.Path("root/etc.real/file")).permissions(), fs::perms(0640));
  EXPECT_EQ(fs::status(tree.Path("host/etc/file")).permissions(), fs::perms(0600));

  // O_NOFOLLOW together with O_PATH opens the link itself; without it the descriptor would refer
  // to the host's file.
  const UniqueFd link(
      ::open(tree.Path("root/etc.real/link").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  ASSERT_TRUE(link.Valid());
  auto refused = ChangeMode(link.Get(), 0666, "/etc/link");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "chmod /etc/link: Too many levels of symbolic links");
  EXPECT_EQ(fs::status(tree.Path("host/etc/file")).permissions(), fs::perms(0600));
}

TEST_P(InRoot, ADirectorySwappedForAHostLinkDuringResolutionNeverLeadsOut) {
  tree.MakeDir("root/d/sub");
  tree.MakeDir("host/etc/sub");
  tree.Symlink("root/swap", tree.Path("host/etc"));
  const Root root = open();
  // The host directory's identity is taken before the swapping starts, as the value an escape
  // would match.
  struct stat host {};
  ASSERT_EQ(::stat(tree.Path("host/etc/sub").c_str(), &host), 0);
  testing::Swapper swapper(tree.Path("root/d"), tree.Path("root/swap"), 2000);
  int resolutions = 0;
  // Goes on while the swapper is busy, and for at least ten rounds even if it finishes early.
  for (; !swapper.Done() || resolutions < 10; ++resolutions) {
    // A failed resolution is acceptable while the names change; only a descriptor of the host's
    // directory counts against the root.
    const auto leadsToTheHost = [&](const Result<UniqueFd>& fd) {
      struct stat got {};
      return fd && ::fstat(fd->Get(), &got) == 0 && got.st_dev == host.st_dev &&
             got.st_ino == host.st_ino;
    };
    if (leadsToTheHost(root.Resolve("/d/sub")) ||
        leadsToTheHost(root.MakeDirectories("/d/sub/new", 0755))) {
      ADD_FAILURE() << "resolved to the host after " << resolutions << " resolutions";
      break;
    }
  }
  swapper.Join();
  // `MakeDirectories` returns the descriptor of `new`, whose inode differs from that of `sub`, so
  // a directory made on the host shows up here and not in the loop.
  EXPECT_TRUE(fs::is_empty(tree.Path("host/etc/sub"))) << "nothing may be made on the host";
}

// Where the kernel lacks openat2, the Kernel variant falls back to the walk and both variants
// exercise it.
INSTANTIATE_TEST_SUITE_P(Resolutions, InRoot,
                         ::testing::Values(Resolution::Kernel, Resolution::Walk),
                         [](const auto& info) {
                           return info.param == Resolution::Kernel ? "Kernel" : "Walk";
                         });

}  // namespace
}  // namespace vxu::securejoin
