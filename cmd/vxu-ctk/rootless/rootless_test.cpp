/*
 * Drives installWrapper in a temporary directory where short text files play the client, the kept
 * copy and the wrapper, so a file's content tells which of them sits under a name. The real cp
 * program does the copying, so its exit status and the permission bits it gives are checked too.
 */
#include "cmd/vxu-ctk/rootless/rootless.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/testsupport/temp_tree.h"

namespace vxu::ctk::rootless {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::WriteText;

class InstallWrapper : public ::testing::Test {
 protected:
  void SetUp() override { write("vxu-docker", "wrapper"); }
  void write(const std::string& name, const std::string& content) const {
    fs::remove(bin / name);
    WriteText(bin / name, content);
    fs::permissions(bin / name, fs::perms(0755));
  }
  // Must stay above bin, whose initializer reads the root of this tree.
  testsupport::TempTree tree;
  const fs::path bin{tree.Root()};
};

TEST_F(InstallWrapper, KeepsTheRealClientOnceAndReplacesTheClientEachRun) {
  for (const std::string runtime : {"docker", "podman"}) {
    write(runtime, "real " + runtime);
    ASSERT_TRUE(installWrapper(runtime, bin)) << runtime;
    EXPECT_EQ(ReadText(bin / ("s" + runtime)), "real " + runtime);
    EXPECT_EQ(ReadText(bin / runtime), "wrapper");
    EXPECT_EQ(fs::status(bin / runtime).permissions(), fs::perms(0755));

    // By this second run the client is already the wrapper; copying it to the kept name again
    // would destroy the only real client.
    write("vxu-docker", "newer wrapper");
    ASSERT_TRUE(installWrapper(runtime, bin)) << runtime;
    EXPECT_EQ(ReadText(bin / ("s" + runtime)), "real " + runtime)
        << "the kept client is never overwritten";
    EXPECT_EQ(ReadText(bin / runtime), "newer wrapper");
    // Both engines share one wrapper file, so its first text is put back for the podman pass.
    write("vxu-docker", "wrapper");
  }
}

TEST_F(InstallWrapper, OnlyDockerAndPodmanAreAccepted) {
  for (const std::string runtime : {"containerd", "Docker", ""}) {
    auto got = installWrapper(runtime, bin);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "invalid runtime " + runtime);
  }
  EXPECT_FALSE(fs::exists(bin / "scontainerd"));
}

TEST_F(InstallWrapper, MissingWrapperFailsBeforeAnythingChanges) {
  write("docker", "real docker");
  // The first pass has no wrapper, so stat fails. The second has a directory of that name, which
  // stat accepts and the regular-file check refuses.
  for (const bool asDirectory : {false, true}) {
    fs::remove_all(bin / "vxu-docker");
    if (asDirectory)
      fs::create_directory(bin / "vxu-docker");
    auto got = installWrapper("docker", bin);
    ASSERT_FALSE(got);
    const std::string wrapper = (bin / "vxu-docker").string();
    EXPECT_EQ(got.error().Text(),
              "failed to copy vxu-docker to " + (bin / "docker").string() + ": " +
                  (asDirectory ? wrapper + " is not a regular file"
                               : "stat " + wrapper + ": No such file or directory"));
    EXPECT_EQ(ReadText(bin / "docker"), "real docker");
    EXPECT_FALSE(fs::exists(bin / "sdocker"));
  }
}

TEST_F(InstallWrapper, FailedCopyOfTheRealClientLeavesItInPlace) {
  write("docker", "real docker");
  // A dangling link where the kept copy belongs: cp refuses to write through it.
  fs::create_symlink(bin / "nowhere/sdocker", bin / "sdocker");
  // stat follows the dangling link and fails, so the kept copy counts as absent and cp is tried.
  // Its failure ends the call before the client is unlinked.
  auto got = installWrapper("docker", bin);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "failed to copy " + (bin / "docker").string() + " to " +
                                    (bin / "sdocker").string() + ": exit status 1");
  EXPECT_EQ(ReadText(bin / "docker"), "real docker");

  fs::remove(bin / "sdocker");
  fs::remove(bin / "docker");
  // With neither a client nor a kept copy the first cp fails, so the wrapper is not installed
  // either.
  EXPECT_FALSE(installWrapper("docker", bin)) << "no client to keep";
  EXPECT_FALSE(fs::exists(bin / "docker"));
}

}  // namespace
}  // namespace vxu::ctk::rootless
