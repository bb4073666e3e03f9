/*
 * Runs WriteFileAtomic, and ReplaceFileAt in the signal test, on real files in a scratch directory
 * that the fixture makes anew for a test and removes after it. The results are judged from the
 * file system: content, mode, owner, inode and the number of directory entries, which would show a
 * leftover temporary file. The inode tells the two ways of writing apart, since a rename changes
 * it and a write in place keeps it. Tests that need a deadly signal, another user or a mount
 * namespace do that part in a forked child, so the test process keeps its own state.
 */
#include "internal/base/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "internal/base/unique_fd.h"

namespace vxu {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("atomic-file-" + std::to_string(::getpid()));
    // An earlier run with the same process id may have left files here, which would upset the
    // entry counts.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // A file that cannot be opened reads as an empty string, so a missing file fails a comparison
  // with real content.
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  static struct stat statOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
  }
  // Counts hidden names too, so a temporary file shows up whatever it is called; subdirectories
  // are not entered.
  static size_t entries(const fs::path& path) {
    return std::distance(fs::directory_iterator(path), fs::directory_iterator{});
  }
  // Runs `check` in a child process (for a changed user or mount namespace); its exit status.
  static int inChild(const std::function<int()>& check) {
    // The child reports through its exit status because a gtest failure recorded there would not
    // reach the parent. It leaves by _exit, which skips the exit handlers and buffered output
    // copied from the parent.
    const pid_t pid = ::fork();
    if (pid == 0)
      ::_exit(check());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 128 stands for a child that did not exit normally and differs from the codes 0, 2, 3 and 4
    // that the checks return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  fs::path dir;
};

TEST_F(AtomicFile, ReplacesContentKeepingModeAndLeavesNoTemporary) {
  const fs::path target = dir / "config.json";
  std::ofstream(target) << "old content that is longer";
  ::chmod(target.c_str(), 0600);

  ASSERT_TRUE(WriteFileAtomic(target, "new"));
  EXPECT_EQ(read(target), "new");
  struct stat st {};
  ::stat(target.c_str(), &st);
  // The mask drops the file type and keeps the permission bits. 0600 differs from the default 0644
  // for new files, so it can only have come from the old file.
  EXPECT_EQ(st.st_mode & 07777, 0600);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

TEST_F(AtomicFile, NewFileGetsRequestedModeUnderUmask) {
  // The mode becomes 0666 & ~022 = 0644. The umask belongs to the whole process, hence the restore
  // after the write.
  const mode_t old = ::umask(022);
  ASSERT_TRUE(WriteFileAtomic(dir / "new.json", "x", 0666));
  ::umask(old);
  struct stat st {};
  ::stat((dir / "new.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0644);
}

TEST_F(AtomicFile, FailedWriteLeavesOldFileAndNoTemporary) {
  const fs::path target = dir / "keep.json";
  std::ofstream(target) << "old";
  // A file-size limit makes the write itself fail, for root as for anybody else.
  struct rlimit previous {};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  // With the signal ignored, a write past the limit returns an error instead of ending the test
  // process.
  const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = previous;
  // The 11 bytes of "new content" cannot fit in 2. Lowering the soft limit alone lets the old
  // value be restored without privilege.
  tiny.rlim_cur = 2;
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  const auto result = WriteFileAtomic(target, "new content");
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previousHandler);

  // Checked after the limit and handler are restored, because a failed ASSERT returns from the
  // test at once.
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().Text().find("write"), std::string::npos) << result.error().Text();
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

// A signal that ends the process while the temporary file exists (here the SIGXFSZ of the write
// itself, at its default disposition) is held back until the file is gone again.
TEST_F(AtomicFile, SignalDuringTheWriteLeavesNoTemporary) {
  const fs::path target = dir / "state.json";
  std::ofstream(target) << "old";
  UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY));
  UniqueFd fileFd(::open(target.c_str(), O_RDONLY));
  // Both writers share one target. The first must leave the old inode in place, or fileFd would no
  // longer match the name when the second runs.
  const std::function<void()> writers[] = {
      [&] { (void)WriteFileAtomic(target, "new content"); },
      [&] {
        (void)ReplaceFileAt(
            {.dirFd = dirFd.Get(), .name = "state.json", .fileFd = fileFd.Get(), .path = target},
            "new content", {});
      },
  };
  for (const auto& write : writers) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      const struct rlimit tiny { .rlim_cur = 2, .rlim_max = RLIM_INFINITY };
      ::setrlimit(RLIMIT_FSIZE, &tiny);
      write();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by the signal shows that it was delayed and not discarded: had the write simply
    // returned, the child would have exited with 0.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(entries(dir), 1u);
  }
}

TEST_F(AtomicFile, KeepsOwnerAndGroupWhenRootReplacesAnotherUsersFile) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root";
  const fs::path target = dir / "owned.json";
  std::ofstream(target) << "old";
  ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
  ::chmod(target.c_str(), 02640);
  ASSERT_TRUE(WriteFileAtomic(target, "new", {.sync = false}));
  const auto st = statOf(target);
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  // 02640 includes the set-group-ID bit, so more than the plain read and write bits must survive.
  EXPECT_EQ(st.st_mode & 07777, 02640u);
}

TEST_F(AtomicFile, ReplacesTheTargetOfASymbolicLinkAndKeepsTheLink) {
  fs::create_directories(dir / "real");
  std::ofstream(dir / "real" / "config.json") << "old";
  fs::create_symlink("real/config.json", dir / "config.json");
  const auto before = statOf(dir / "real" / "config.json");
  ASSERT_TRUE(WriteFileAtomic(dir / "config.json", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "config.json"));
  EXPECT_EQ(fs::read_symlink(dir / "config.json"), "real/config.json");
  EXPECT_EQ(read(dir / "real" / "config.json"), "new");
  // The old inode is still in use while the new file is created, so its number cannot be reused
  // and a different one proves a replacement.
  EXPECT_NE(statOf(dir / "real" / "config.json").st_ino, before.st_ino);
  EXPECT_EQ(entries(dir / "real"), 1u);
}

// A rename would give the one name new content and leave the other names with the old one.
TEST_F(AtomicFile, WritesAHardLinkedFileInPlaceSoThatEveryNameSeesTheNewContent) {
  const fs::path target = dir / "config.json";
  // Longer than the new content on purpose: overwriting without cutting the file would leave "new
  // content that is longer".
  std::ofstream(target) << "old content that is longer";
  fs::create_hard_link(target, dir / "other-name");
  const auto before = statOf(target);
  ASSERT_TRUE(WriteFileAtomic(target, "new"));
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(read(dir / "other-name"), "new");
  EXPECT_EQ(statOf(target).st_ino, before.st_ino);
  EXPECT_EQ(statOf(target).st_nlink, 2u);
  EXPECT_EQ(entries(dir), 2u);
}

TEST_F(AtomicFile, WritesInPlaceWhenTheDirectoryTakesNoNewFile) {
  const fs::path target = dir / "config.json";
  std::ofstream(target) << "old content that is longer";
  ::chmod(target.c_str(), 0666);
  ::chmod(dir.c_str(), 0555);
  // Root ignores the directory's mode: the writer is an ordinary user.
  EXPECT_EQ(inChild([&] {
              // The group goes first, since a process that has given up root may no longer change
              // it.
              if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                return 2;
              if (!WriteFileAtomic(target, "new"))
                return 3;
              const auto missing = WriteFileAtomic(dir / "absent.json", "new");
              // With no file to open and no right to create one, the fallback itself fails, which
              // the error's cause must show.
              return !missing && Is(missing.error(), ErrOpenInPlace) ? 0 : 4;
            }),
            0);
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(entries(dir), 1u);
}

TEST_F(AtomicFile, WritesABindMountedFileInPlace) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root";
  const fs::path target = dir / "config.json";
  std::ofstream(target) << "covered";
  std::ofstream(dir / "mounted") << "old content that is longer";
  EXPECT_EQ(
      inChild([&] {
        // The mounts are made private before the bind mount, so that it stays inside the child's
        // namespace.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount((dir / "mounted").c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
          return 2;
        return WriteFileAtomic(target, "new") && read(target) == "new" ? 0 : 3;
      }),
      0);
  EXPECT_EQ(read(dir / "mounted"), "new");
  // The parent never sees the mount, so it reads the file underneath, which the write must not
  // have touched.
  EXPECT_EQ(read(target), "covered");
  EXPECT_EQ(entries(dir), 2u);
}

TEST_F(AtomicFile, MissingDirectoryIsAnError) {
  // Missing parent directories are reported, not created.
  EXPECT_FALSE(WriteFileAtomic(dir / "absent" / "file", "x"));
}

}  // namespace
}  // namespace vxu
