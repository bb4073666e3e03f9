/*
 * Runs CopyDirectory and RemoveSymlinkOrDirectory on real temporary trees and compares source,
 * copy and host through a text listing. A typical test lets the fixture build the trees, opens the
 * root with the suite's resolution, copies "src" into it and compares the two listings. Where
 * planted links name the host, a listing of "host" taken before the copy must be unchanged after
 * it. Tests that need device nodes or foreign owners skip themselves when not run as root.
 */
#include "internal/modifier/copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "internal/securejoin/testing_swapper.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::modifier {
namespace {

namespace fs = std::filesystem;
using securejoin::Resolution;
using securejoin::Root;

// A host tree "src" to copy, a container root "root", and a host directory "host" that links
// planted in the root point to; every test runs with the kernel's resolution inside the root and
// with the descriptor walk of older kernels.
class Copy : public ::testing::TestWithParam<Resolution> {
 protected:
  void SetUp() override {
    // Modes are set with chmod, which ignores the umask, so the expected bits are the same under
    // every user's settings. The 04751 file has a set-user-ID bit and the 0700 directory is
    // narrower than usual, so a copy that falls back to default modes shows up.
    tree.MakeDir("src/lib/sub");
    ::chmod(tree.WriteFile("src/lib/libx.so", "x").c_str(), 04751);
    tree.Symlink("src/lib/libx.so.1", "libx.so");
    tree.Symlink("src/lib/absolute", "/etc/passwd");
    ::chmod(tree.Path("src/lib/sub").c_str(), 0700);
    tree.MakeDir("root");
    tree.WriteFile("host/tarvex/keep");
  }
  // Opens the root anew on each call, which matters to a test that deletes and recreates the
  // directory between copies.
  Root root() const {
    auto opened = Root::Open(tree.Path("root"), {.resolution = GetParam()});
    EXPECT_TRUE(opened.has_value());
    return *std::move(opened);
  }
  // Everything below `dir`, with kinds, modes and link texts, to compare trees.
  static std::string listing(const std::string& dir) {
    std::string out;
    std::vector<fs::path> paths;
    // The iterator does not descend into linked directories, so a link to the host shows as one
    // line. Its order is unspecified, hence the sort below.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      paths.push_back(entry.path());
    std::ranges::sort(paths);
    for (const auto& path : paths) {
      // The whole st_mode is printed in decimal, so the file type is compared along with the
      // permissions: the regular file with 04751 is octal 0104751 and gives "lib/libx.so 35305".
      // Owners, file contents and the mode of `dir` itself are not in the listing; tests check
      // those separately.
      out += path.lexically_relative(dir).string() + " " + std::to_string(modeOf(path));
      if (fs::is_symlink(fs::symlink_status(path)))
        out += " -> " + fs::read_symlink(path).string();
      out += "\n";
    }
    return out;
  }
  // Uses lstat so that a link reports its own kind, not its target's.
  static mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode;
  }
  // GoogleTest builds a new fixture object for each test, so no test sees another's tree.
  testsupport::TempTree tree;
};

TEST_P(Copy, KeepsContentModesAndLinkTexts) {
  ::chmod(tree.Path("src").c_str(), 0750);
  ASSERT_TRUE(CopyDirectory(tree.Path("src"), root(), "/opt/tarvex"));
  const std::string copy = tree.Path("root/opt/tarvex");
  EXPECT_EQ(modeOf(copy) & 07777, 0750u);
  // The umask can only be read by setting it, so it is set to 0 and put back at once. With a umask
  // of 022 the new "opt" must have 0755, although the copied directory has 0750.
  const mode_t umask = ::umask(0);
  ::umask(umask);
  EXPECT_EQ(modeOf(tree.Path("root/opt")) & 07777, 0777u & ~umask)
      << "a missing directory above the copy is not made as private as the copy";
  EXPECT_EQ(testsupport::ReadText(copy + "/lib/libx.so"), "x");
  EXPECT_EQ(modeOf(copy + "/lib/libx.so") & 07777, 04751u);
  EXPECT_EQ(modeOf(copy + "/lib/sub") & 07777, 0700u);
  EXPECT_EQ(fs::read_symlink(copy + "/lib/libx.so.1"), "libx.so");
  EXPECT_EQ(fs::read_symlink(copy + "/lib/absolute"), "/etc/passwd");
  EXPECT_EQ(listing(copy), listing(tree.Path("src")));
}

TEST_P(Copy, ReplacesAnOlderCopyButNeverWhatALinkThereLeadsTo) {
  tree.WriteFile("root/old/stale");
  ASSERT_TRUE(CopyDirectory(tree.Path("src"), root(), "/old"));
  EXPECT_FALSE(fs::exists(tree.Path("root/old/stale")));
  EXPECT_EQ(listing(tree.Path("root/old")), listing(tree.Path("src")));

  const std::string before = listing(tree.Path("host"));
  // The three targets are an absolute path, a relative one that leaves the root when followed on
  // the host, and "/". Inside the root, "/" means the root itself, so following it while removing
  // would delete root/old, which the last check looks for.
  for (const std::string& target :
       {tree.Path("host/tarvex"), std::string("../host/tarvex"), std::string("/")}) {
    // remove_all does not follow a link, so clearing the previous round leaves the target alone.
    fs::remove_all(tree.Path("root/linked"));
    tree.Symlink("root/linked", target);
    ASSERT_TRUE(CopyDirectory(tree.Path("src"), root(), "/linked")) << target;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(tree.Path("root/linked")))) << target;
    EXPECT_EQ(listing(tree.Path("root/linked")), listing(tree.Path("src"))) << target;
    EXPECT_EQ(listing(tree.Path("host")), before) << target << ": the link's target is kept";
    EXPECT_TRUE(fs::exists(tree.Path("root/old/lib"))) << target << ": the root is kept";
  }
}

// Links in the root on the copy's path, absolute or climbing with "..", are resolved with the root
// as "/": the copy lands inside the root, and the host directory they name is never touched.
TEST_P(Copy, LinksAndDotDotOnTheWayStayInsideTheRoot) {
  const std::string host = tree.Path("host");
  const std::string before = listing(host);
  // `lands` is where the copy must appear when the root acts as "/". With an absolute link to the
  // host directory /tmp/t/host, the copy belongs in root/tmp/t/host/tarvex. Surplus ".." steps
  // stop at the root, so "/../../host/tarvex" lands in /host/tarvex.
  const struct {
    const char* link;
    std::string target;
    std::string destination;
    std::string lands;  // below the root
  } cases[] = {
      {"opt", host, "/opt/tarvex", host + "/tarvex"},
      {"opt", "../../../../../../..", "/opt/tarvex", "/tarvex"},
      {"opt", "/", "/opt/tarvex", "/tarvex"},
      {"opt", "../host", "/opt/tarvex", "/host/tarvex"},
      {"usr", host, "/usr/local/tarvex", host + "/local/tarvex"},
      {"", "", "/../../host/tarvex", "/host/tarvex"},
      {"", "", "../opt/../../tarvex", "/tarvex"},
  };
  for (const auto& c : cases) {
    fs::remove_all(tree.Path("root"));
    tree.MakeDir("root");
    // An empty `link` plants nothing; those cases test ".." in the destination alone.
    if (*c.link != '\0')
      tree.Symlink(std::string("root/") + c.link, c.target);
    ASSERT_TRUE(CopyDirectory(tree.Path("src"), root(), c.destination))
        << c.link << " -> " << c.target;
    EXPECT_EQ(listing(tree.Path("root") + c.lands), listing(tree.Path("src")))
        << c.link << " -> " << c.target;
    EXPECT_EQ(listing(host), before) << c.link << " -> " << c.target;
  }
  // "/.." resolves to the root, which leaves no entry below it to replace, so the copy must fail.
  EXPECT_FALSE(CopyDirectory(tree.Path("src"), root(), "/..").has_value())
      << "the root itself is never replaced";
}

TEST_P(Copy, SourceThatIsALinkBecomesTheSameLink) {
  tree.Symlink("via-link", "src");
  ASSERT_TRUE(CopyDirectory(tree.Path("via-link"), root(), "/tarvex"));
  EXPECT_EQ(fs::read_symlink(tree.Path("root/tarvex")), "src");
}

TEST_P(Copy, DeviceNodesKeepTheirNumberAndPipesFail) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "making device nodes needs root";
  ASSERT_EQ(::mknod(tree.Path("src/lib/node").c_str(), S_IFCHR, ::makedev(226, 129)), 0);
  // mknod was given no permission bits, so the mode to be kept is set here.
  ASSERT_EQ(::chmod(tree.Path("src/lib/node").c_str(), 0620), 0);
  ASSERT_TRUE(CopyDirectory(tree.Path("src"), root(), "/dst"));
  struct stat info {};
  ASSERT_EQ(::lstat(tree.Path("root/dst/lib/node").c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0620u);
  EXPECT_EQ(info.st_rdev, ::makedev(226, 129));

  // The expected text shows how a pipe fails: nothing exists at its destination when the owner is
  // to be changed. The error ends the whole copy.
  ASSERT_EQ(::mkfifo(tree.Path("src/pipe").c_str(), 0600), 0);
  const auto failed = CopyDirectory(tree.Path("src"), root(), "/dst2");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(),
            "lchown " + tree.Path("root/dst2/pipe") + ": No such file or directory");
}

TEST_P(Copy, OwnersFollowTheSource) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "giving files away needs root";
  ASSERT_EQ(::lchown(tree.Path("src/lib/libx.so").c_str(), 1234, 5678), 0);
  ASSERT_EQ(::lchown(tree.Path("src/lib/libx.so.1").c_str(), 4321, 8765), 0);
  ASSERT_EQ(::chown(tree.Path("src/lib/sub").c_str(), 1111, 2222), 0);
  // Changing the owner of an executable clears its set-id bits on Linux, so the source gets them
  // only after its lchown above.
  ASSERT_EQ(::chmod(tree.Path("src/lib/libx.so").c_str(), 06755), 0);
  ASSERT_TRUE(CopyDirectory(tree.Path("src"), root(), "/dst"));
  const auto owner = [](const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return std::pair(info.st_uid, info.st_gid);
  };
  EXPECT_EQ(owner(tree.Path("root/dst/lib/libx.so")), std::pair(1234u, 5678u));
  EXPECT_EQ(owner(tree.Path("root/dst/lib/libx.so.1")), std::pair(4321u, 8765u));
  EXPECT_EQ(owner(tree.Path("root/dst/lib/sub")), std::pair(1111u, 2222u));
  EXPECT_EQ(modeOf(tree.Path("root/dst/lib/libx.so")) & 07777, 06755u)
      << "the owner is changed before the set-id bits are set";
}

// A process of the container swaps a directory on the copy's path for a link to the host while
// copies run: whatever the interleaving, nothing is removed from or made on the host.
TEST_P(Copy, ADirectorySwappedForAHostLinkDuringTheCopyNeverLeadsOut) {
  // The extra files make each copy longer, which gives the swaps more chances to fall in the
  // middle of one.
  for (int i = 0; i < 20; ++i)
    tree.WriteFile("src/many/f" + std::to_string(i));
  tree.MakeDir("root/opt");
  tree.Symlink("root/swap", tree.Path("host"));
  const std::string before = listing(tree.Path("host"));
  const Root opened = root();
  securejoin::testing::Swapper swapper(tree.Path("root/opt"), tree.Path("root/swap"), 20000);
  // Results are dropped because a copy may rightly fail while its path is being swapped. At least
  // ten copies run even if the swapper finishes early.
  for (int copies = 0; !swapper.Done() || copies < 10; ++copies)
    (void)CopyDirectory(tree.Path("src"), opened, "/opt/tarvex");
  // The swapping must have ended before the trees are compared; afterwards "opt" has to be the
  // directory again and the same open root must still accept a copy.
  swapper.Join();
  EXPECT_EQ(listing(tree.Path("host")), before);
  ASSERT_TRUE(fs::is_directory(fs::symlink_status(tree.Path("root/opt"))));
  ASSERT_TRUE(CopyDirectory(tree.Path("src"), opened, "/opt/tarvex"));
  EXPECT_EQ(listing(tree.Path("root/opt/tarvex")), listing(tree.Path("src")));
}

TEST_P(Copy, RemoveRefusesOtherKinds) {
  tree.WriteFile("root/plain");
  const auto top = root().Resolve("/");
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(RemoveSymlinkOrDirectory(top->Get(), "plain", "/plain").error().Text(),
            "source is neither a symlink nor a directory: /plain");
  // A missing entry is an error here, yet the first test copies to a destination that does not
  // exist, so CopyDirectory must not pass this case on to its caller.
  EXPECT_EQ(RemoveSymlinkOrDirectory(top->Get(), "absent", "/absent").error().Text(),
            "failed to lstat source: lstat /absent: No such file or directory");
}

INSTANTIATE_TEST_SUITE_P(Resolutions, Copy, ::testing::Values(Resolution::Kernel, Resolution::Walk),
                         [](const auto& info) {
                           // The suffix becomes part of the test name, which GoogleTest requires
                           // to be unique and free of punctuation.
                           return info.param == Resolution::Kernel ? "Kernel" : "Walk";
                         });

}  // namespace
}  // namespace vxu::modifier
