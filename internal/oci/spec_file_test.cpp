#include "internal/oci/spec_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::oci {
namespace {

struct SetHostname : SpecModifier {
  Result<> Modify(Specification& spec) const override {
    spec["hostname"] = "changed";
    return {};
  }
};

TEST(FileSpec, LoadModifyFlushReplacesTheFileKeepingItsMode) {
  testsupport::TempTree tree;
  const std::string path = tree.Path("config.json");
  testsupport::WriteText(path, "{\n  \"ociVersion\": \"1.2.1\",\n  \"x-unknown\": 1\n}\n");
  ::chmod(path.c_str(), 0640);
  struct stat before {};
  ::stat(path.c_str(), &before);

  const auto spec = NewFileSpec(path);
  // Flush before Load is refused: there is no held specification to write.
  EXPECT_EQ(spec->Flush().error().Text(), "no OCI specification loaded");
  ASSERT_TRUE(spec->Load());
  ASSERT_TRUE(spec->Modify(SetHostname{}));
  ASSERT_TRUE(spec->Flush());

  // The unknown member survives, the order is kept with the new member last, and the original
  // spacing is gone.
  EXPECT_EQ(testsupport::ReadText(path),
            R"({"ociVersion":"1.2.1","x-unknown":1,"hostname":"changed"})"
            "\n");
  struct stat after {};
  ::stat(path.c_str(), &after);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // A new inode: the old file was never truncated in place.
  EXPECT_NE(after.st_ino, before.st_ino);
  // One entry means that no temporary file was left beside config.json.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.Root()),
                          std::filesystem::directory_iterator()),
            1);
}

// Nothing changed, nothing written: the engine's file stays as it wrote it, the same inode with the
// same text, even where the writer would format it otherwise.
TEST(FileSpec, FlushOfAnUnchangedSpecificationWritesNothing) {
  testsupport::TempTree tree;
  const std::string text = "{\n  \"hostname\": \"a\",\n  \"x\": 1.50\n}\n";
  const std::string path = tree.WriteFile("config.json", text);
  struct stat before {};
  ::stat(path.c_str(), &before);
  const auto spec = NewFileSpec(path);
  ASSERT_TRUE(spec->Load());
  ASSERT_TRUE(spec->Flush());
  struct stat after {};
  ::stat(path.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(testsupport::ReadText(path), text);
  // A change made and undone is no change either.
  (*spec->Load().value())["hostname"] = "b";
  (*spec->Load().value())["hostname"] = "a";
  ASSERT_TRUE(spec->Flush());
  EXPECT_EQ(testsupport::ReadText(path), text);
}

TEST(FileSpec, ReadsTheFileOnceAndKeepsTheChangesMadeToIt) {
  testsupport::TempTree tree;
  const std::string path = tree.Path("config.json");
  testsupport::WriteText(path, R"({"hostname":"a"})");
  const auto spec = NewFileSpec(path);
  const auto first = spec->Load().value();
  ASSERT_EQ((*first)["hostname"], "a");
  ASSERT_TRUE(spec->Modify(SetHostname{}));
  // Rewritten behind the spec's back: the second Load must return the held object with "changed",
  // not "b".
  testsupport::WriteText(path, R"({"hostname":"b"})");
  EXPECT_EQ(spec->Load().value(), first);
  EXPECT_EQ((*first)["hostname"], "changed");
}

TEST(FileSpec, LoadErrors) {
  testsupport::TempTree tree;
  const auto missing = NewFileSpec(tree.Path("config.json"))->Load();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(),
            fmt::format("error opening OCI specification file: open {}: No such file or directory",
                        tree.Path("config.json")));
  tree.WriteFile("bad.json", "{not json");
  const auto bad = NewFileSpec(tree.Path("bad.json"))->Load();
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with(
      "error loading OCI specification from file: error reading OCI specification: "));
  std::filesystem::create_directory(tree.Path("dir.json"));
  ::mkfifo(tree.Path("fifo.json").c_str(), 0600);
  // Neither is a regular file. Nothing here writes to the FIFO, so a plain blocking open for
  // reading would hang instead of failing.
  for (const char* name : {"dir.json", "fifo.json"}) {
    const auto refused = NewFileSpec(tree.Path(name))->Load();
    ASSERT_FALSE(refused) << name;
    EXPECT_TRUE(refused.error().Text().starts_with(
        fmt::format("error opening OCI specification file: read {}: ", tree.Path(name))));
  }
}

// The bundle may belong to the container's user while the shim runs as root: a config.json that
// is, or becomes, a link to a file elsewhere never gets that file read or written.
TEST(FileSpec, NeverReadsOrWritesThroughALink) {
  testsupport::TempTree tree;
  const std::string victim = tree.WriteFile("host/secret", R"({"hostname":"host"})", 0600);
  const std::string bundle = tree.MakeDir("bundle");
  const std::string path = bundle + "/config.json";

  tree.Symlink("bundle/config.json", victim);
  const auto linked = NewFileSpec(path)->Load();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().Text(),
            fmt::format("error opening OCI specification file: open {}: is a symbolic link, which "
                        "is not followed in a bundle",
                        path));

  // Swapped for a link between the read and the write-back: the write is refused and leaves no
  // temporary file; the link and its target stay as they were.
  std::filesystem::remove(path);
  testsupport::WriteText(path, R"({"hostname":"bundle"})");
  const auto spec = NewFileSpec(path);
  ASSERT_TRUE(spec->Load());
  ASSERT_TRUE(spec->Modify(SetHostname{}));
  std::filesystem::remove(path);
  tree.Symlink("bundle/config.json", victim);
  const auto swapped = spec->Flush();
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().Text(),
            fmt::format("error writing OCI specification file: replace {}: the file was swapped "
                        "for another one while it was read",
                        path));
  EXPECT_EQ(testsupport::ReadText(victim), R"({"hostname":"host"})");
  EXPECT_EQ(std::filesystem::read_symlink(path), victim);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bundle),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(testsupport::ModeOf(victim) & 07777, 0600u);
}

// A directory that takes no temporary file: the file is written in place, and where even that
// cannot be opened the error is the open's.
TEST(FileSpec, FlushWritesInPlaceWhereNoTemporaryFileCanBeMade) {
  testsupport::TempTree tree;
  const std::string path = tree.Path("config.json");
  testsupport::WriteText(path, R"({"hostname":"original"})");
  ::chmod(tree.Root().c_str(), 0555);
  // Root ignores the directory's mode: the writer is an ordinary user.
  auto flushAsUser = [&]() -> std::string {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The group goes first: once setuid has given up root, the process may no longer change its
      // group.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(2);
      const auto spec = NewFileSpec(path);
      if (!spec->Load() || !spec->Modify(SetHostname{}))
        ::_exit(3);
      const auto flushed = spec->Flush();
      // The exit status carries the outcome: 0 written, 1 the expected open error, 2 root not
      // given up, 3 load or change failed, 4 another error.
      if (flushed)
        ::_exit(0);
      const bool expected =
          flushed.error().Text() ==
          fmt::format("error opening OCI specification file: open {}: Permission denied", path);
      ::_exit(expected ? 1 : 4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::to_string(WEXITSTATUS(status));
  };
  ::chmod(path.c_str(), 0644);
  // Others may read a 0644 file but not write it, so Load succeeds, Flush fails and the text
  // stays.
  EXPECT_EQ(flushAsUser(), "1");
  EXPECT_EQ(testsupport::ReadText(path), R"({"hostname":"original"})");
  ::chmod(path.c_str(), 0666);
  // With 0666 the child can open the file itself for writing, although the directory still takes
  // no new file.
  EXPECT_EQ(flushAsUser(), "0");
  ::chmod(tree.Root().c_str(), 0755);
  EXPECT_EQ(testsupport::ReadText(path), R"({"hostname":"changed"})"
                                         "\n");
}

TEST(NewSpec, PathFromBundleFlagOrWorkingDirectory) {
  auto log = std::make_shared<logger::Recorder>();
  const auto bundled = NewSpec(log, ParseShimCommand({"runc", "create", "--bundle", "/b/", "c1"}));
  ASSERT_TRUE(bundled);
  EXPECT_EQ(dynamic_cast<const FileSpec&>(**bundled).Path(), "/b/config.json");
  EXPECT_TRUE(log->Has(logger::Level::Debug, "Using bundle directory: /b/"));
  EXPECT_TRUE(log->Has(logger::Level::Info, "Using OCI specification file path: /b/config.json"));
  const auto plain = NewSpec(log, ParseShimCommand({"runc", "create", "c1"}));
  EXPECT_EQ(dynamic_cast<const FileSpec&>(**plain).Path(), "config.json");
  const auto bad = NewSpec(log, ParseShimCommand({"runc", "create", "-b"}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(),
            "error getting bundle directory: error getting bundle dir from args: bundle option "
            "requires an argument");
}

}  // namespace
}  // namespace vxu::oci
