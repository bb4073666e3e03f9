#include "cmd/vxu-ctk/rootless/rootless.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vxu::ctk::rootless {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class InstallWrapper : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vxu-rootless.XXXXXX").string();
    bin = ::mkdtemp(tmpl.data());
    write("vxu-docker", "wrapper");
  }
  void TearDown() override { fs::remove_all(bin); }
  void write(const std::string& name, const std::string& content) const {
    fs::remove(bin / name);
    std::ofstream(bin / name) << content;
    fs::permissions(bin / name, fs::perms(0755));
  }
  fs::path bin;
};

TEST_F(InstallWrapper, KeepsTheRealClientOnceAndReplacesTheClientEachRun) {
  for (const std::string runtime : {"docker", "podman"}) {
    write(runtime, "real " + runtime);
    ASSERT_TRUE(installWrapper(runtime, bin)) << runtime;
    EXPECT_EQ(read(bin / ("s" + runtime)), "real " + runtime);
    EXPECT_EQ(read(bin / runtime), "wrapper");
    EXPECT_EQ(fs::status(bin / runtime).permissions(), fs::perms(0755));

    write("vxu-docker", "newer wrapper");
    ASSERT_TRUE(installWrapper(runtime, bin)) << runtime;
    EXPECT_EQ(read(bin / ("s" + runtime)), "real " + runtime)
        << "the kept client is never overwritten";
    EXPECT_EQ(read(bin / runtime), "newer wrapper");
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

TEST_F(InstallWrapper, MissingWrapperFailsAfterTheClientWasKept) {
  write("docker", "real docker");
  fs::remove(bin / "vxu-docker");
  auto got = installWrapper("docker", bin);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(),
            "failed to copy vxu-docker to " + (bin / "docker").string() + ": exit status 1");
  EXPECT_EQ(read(bin / "sdocker"), "real docker");
  EXPECT_FALSE(fs::exists(bin / "docker"));
}

TEST_F(InstallWrapper, FailedCopyOfTheRealClientLeavesItInPlace) {
  write("docker", "real docker");
  // A dangling link where the kept copy belongs: cp refuses to write through it.
  fs::create_symlink(bin / "nowhere/sdocker", bin / "sdocker");
  auto got = installWrapper("docker", bin);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "failed to copy " + (bin / "docker").string() + " to " +
                                    (bin / "sdocker").string() + ": exit status 1");
  EXPECT_EQ(read(bin / "docker"), "real docker");

  fs::remove(bin / "sdocker");
  fs::remove(bin / "docker");
  EXPECT_FALSE(installWrapper("docker", bin)) << "no client to keep";
  EXPECT_FALSE(fs::exists(bin / "docker"));
}

}  // namespace
}  // namespace vxu::ctk::rootless
