/*
 * Runs InstallWrapper and RemoveWrapper on real files in a temporary directory, with an in-memory
 * package database in place of dpkg. The fixture supplies a vxu-docker, and a test then sets up
 * the client, a kept copy, ownership or diversions before it calls the functions. File contents
 * tell which program sits under which name, and the diversions map and the divert count tell what
 * was asked of the database. Several tests call the functions again on what an earlier call left,
 * so the order of their steps matters.
 */
#include "cmd/vxu-ctk/rootless/rootless.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "internal/testsupport/temp_tree.h"

namespace vxu::ctk::rootless {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::WriteText;

// A package database of files that packages ship and of diversions, which move the files as
// dpkg-divert --rename does.
class FakePackages : public Packages {
 public:
  bool Owns(const std::string& path) const override { return owned.contains(path); }
  // A path without a diversion is its own true name; divertedByUs reads that answer as "not
  // diverted" and compares a different one with the kept name.
  Result<std::string> TrueName(const std::string& path) const override {
    const auto found = diversions.find(path);
    return found == diversions.end() ? path : found->second;
  }
  Result<> Divert(const std::string& path, const std::string& to, bool moveFile) override {
    ++diverts;
    // Moving onto an occupied name is refused, as when docker and sdocker both exist;
    // InstallWrapper has to pass moveFile as false then.
    if (moveFile && fs::exists(to) && fs::exists(path))
      return Fail(Error("rename involves overwriting"));
    if (moveFile && fs::exists(path))
      fs::rename(path, to);
    diversions[path] = to;
    return {};
  }
  Result<> Undivert(const std::string& path, const std::string& to) override {
    // An occupied path is refused, which obliges RemoveWrapper to move the wrapper aside first.
    // failUndivert forces the same error when the path is free.
    if (failUndivert || fs::exists(path))
      return Fail(Error("rename involves overwriting"));
    if (fs::exists(to))
      fs::rename(to, path);
    diversions.erase(path);
    return {};
  }

  std::set<std::string> owned;
  std::map<std::string, std::string> diversions;
  int diverts = 0;
  bool failUndivert = false;
};

class RootlessWrapper : public ::testing::Test {
 protected:
  void SetUp() override { write("vxu-docker", "wrapper"); }
  std::string path(const std::string& name) const { return (bin / name).string(); }
  void write(const std::string& name, const std::string& content) const {
    // The old entry is removed first, so the content goes into a fresh file and not through a link
    // left under that name.
    fs::remove(bin / name);
    WriteText(bin / name, content);
    fs::permissions(bin / name, fs::perms(0755));
  }
  // bin is initialised from tree, so tree has to be declared before it.
  testsupport::TempTree tree;
  const fs::path bin{tree.Root()};
  FakePackages packages;
};

TEST_F(RootlessWrapper, KeepsTheRealClientOnceAndReplacesTheClientEachRun) {
  for (const std::string runtime : {"docker", "podman"}) {
    write(runtime, "real " + runtime);
    ASSERT_TRUE(InstallWrapper(runtime, bin, packages)) << runtime;
    EXPECT_EQ(ReadText(bin / ("s" + runtime)), "real " + runtime);
    EXPECT_EQ(ReadText(bin / runtime), "wrapper");
    EXPECT_EQ(fs::status(bin / runtime).permissions(), fs::perms(0755));

    // The kept copy exists by now, so the second run skips that copy and replaces the client
    // alone.
    write("vxu-docker", "newer wrapper");
    ASSERT_TRUE(InstallWrapper(runtime, bin, packages)) << runtime;
    EXPECT_EQ(ReadText(bin / ("s" + runtime)), "real " + runtime)
        << "the kept client is never overwritten";
    EXPECT_EQ(ReadText(bin / runtime), "newer wrapper");
    // The second pass expects the text "wrapper" again, so the newer one must not carry over.
    write("vxu-docker", "wrapper");
  }
}

TEST_F(RootlessWrapper, OnlyDockerAndPodmanAreAccepted) {
  for (const std::string runtime : {"containerd", "Docker", ""}) {
    auto got = InstallWrapper(runtime, bin, packages);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "invalid runtime " + runtime);
  }
  EXPECT_FALSE(fs::exists(bin / "scontainerd"));
}

TEST_F(RootlessWrapper, MissingWrapperFailsBeforeAnythingChanges) {
  write("docker", "real docker");
  for (const bool asDirectory : {false, true}) {
    // The first pass leaves no vxu-docker, so stat fails; the second puts a directory there, which
    // stat finds but the regular-file check refuses.
    fs::remove_all(bin / "vxu-docker");
    if (asDirectory)
      fs::create_directory(bin / "vxu-docker");
    auto got = InstallWrapper("docker", bin, packages);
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

TEST_F(RootlessWrapper, FailedCopyOfTheRealClientLeavesItInPlace) {
  write("docker", "real docker");
  // A dangling link where the kept copy belongs: cp refuses to write through it.
  fs::create_symlink(bin / "nowhere/sdocker", bin / "sdocker");
  // InstallWrapper looks for the kept name with stat, which follows the link and finds nothing, so
  // it goes on to cp. The failure of cp ends the run before docker is unlinked.
  auto got = InstallWrapper("docker", bin, packages);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "failed to copy " + (bin / "docker").string() + " to " +
                                    (bin / "sdocker").string() + ": exit status 1");
  EXPECT_EQ(ReadText(bin / "docker"), "real docker");

  fs::remove(bin / "sdocker");
  fs::remove(bin / "docker");
  EXPECT_FALSE(InstallWrapper("docker", bin, packages)) << "no client to keep";
  EXPECT_FALSE(fs::exists(bin / "docker"));
}

TEST_F(RootlessWrapper, AClientThatAPackageShipsIsDivertedToTheKeptName) {
  write("docker", "real docker");
  packages.owned.insert(path("docker"));
  ASSERT_TRUE(InstallWrapper("docker", bin, packages));
  EXPECT_EQ(packages.diversions,
            (std::map<std::string, std::string>{{path("docker"), path("sdocker")}}));
  EXPECT_EQ(ReadText(bin / "sdocker"), "real docker");
  EXPECT_EQ(ReadText(bin / "docker"), "wrapper");

  // An upgrade of the package installs its client where the diversion says.
  write("sdocker", "upgraded docker");
  write("vxu-docker", "newer wrapper");
  ASSERT_TRUE(InstallWrapper("docker", bin, packages));
  // The count stays at 1 because TrueName now answers sdocker, so the second run neither diverts
  // again nor copies over the upgraded client.
  EXPECT_EQ(packages.diverts, 1);
  EXPECT_EQ(ReadText(bin / "sdocker"), "upgraded docker");
  EXPECT_EQ(ReadText(bin / "docker"), "newer wrapper");

  // docker goes to docker.vxu-wrapper, sdocker moves back as the diversion is lifted, and then the
  // wrapper set aside is deleted.
  ASSERT_TRUE(RemoveWrapper("docker", bin, packages));
  EXPECT_TRUE(packages.diversions.empty());
  EXPECT_EQ(ReadText(bin / "docker"), "upgraded docker");
  EXPECT_FALSE(fs::exists(bin / "sdocker"));
}

TEST_F(RootlessWrapper, AClientOfAPackageThatIsNotThereIsNotDiverted) {
  packages.owned.insert(path("docker"));
  auto got = InstallWrapper("docker", bin, packages);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "failed to divert " + path("docker") + " to " + path("sdocker") +
                                    ": there is no client to keep");
  EXPECT_TRUE(packages.diversions.empty());
  EXPECT_FALSE(fs::exists(bin / "docker"));
}

TEST_F(RootlessWrapper, AClientKeptByAnEarlierRunIsDivertedAsItIs) {
  write("docker", "wrapper");
  write("sdocker", "real docker");
  packages.owned.insert(path("docker"));
  // Both files exist, so Divert is called with moveFile false; with true, FakePackages would
  // refuse.
  ASSERT_TRUE(InstallWrapper("docker", bin, packages));
  EXPECT_EQ(packages.diversions.at(path("docker")), path("sdocker"));
  EXPECT_EQ(ReadText(bin / "sdocker"), "real docker");
  EXPECT_EQ(ReadText(bin / "docker"), "wrapper");
}

TEST_F(RootlessWrapper, UndoPutsTheKeptClientBack) {
  write("podman", "real podman");
  ASSERT_TRUE(InstallWrapper("podman", bin, packages));
  // Without a diversion the undo is a plain rename of spodman over podman, which replaces the
  // wrapper and uses up the kept copy.
  ASSERT_TRUE(RemoveWrapper("podman", bin, packages));
  EXPECT_EQ(ReadText(bin / "podman"), "real podman");
  EXPECT_FALSE(fs::exists(bin / "spodman"));
  EXPECT_EQ(packages.diverts, 0) << "a client of no package is kept by a copy";

  auto again = RemoveWrapper("podman", bin, packages);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "nothing to undo: " + path("spodman") + " does not exist");
  EXPECT_EQ(ReadText(bin / "podman"), "real podman");
  EXPECT_EQ(RemoveWrapper("containerd", bin, packages).error().Text(),
            "invalid runtime containerd");
}

TEST_F(RootlessWrapper, DiversionsThatGoWrongLeaveTheHostAsItWas) {
  write("docker", "real docker");
  packages.diversions[path("docker")] = path("docker.distrib");
  // Both functions have the same signature, and both look up the diversion before they touch a
  // client.
  for (auto* step : {&InstallWrapper, &RemoveWrapper}) {
    auto got = (*step)("docker", bin, packages);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), path("docker") + " is diverted to " + path("docker.distrib") +
                                      ": the wrapper would not take its place");
    EXPECT_EQ(ReadText(bin / "docker"), "real docker");
  }

  packages.diversions.clear();
  packages.owned.insert(path("docker"));
  ASSERT_TRUE(InstallWrapper("docker", bin, packages));
  // RemoveWrapper has already moved docker aside when Undivert fails, and must rename it back; the
  // checks below therefore look at the client, the kept and the aside names.
  packages.failUndivert = true;
  auto undo = RemoveWrapper("docker", bin, packages);
  ASSERT_FALSE(undo);
  EXPECT_EQ(undo.error().Text(), "failed to remove the diversion of " + path("docker") +
                                     ": rename involves overwriting");
  EXPECT_EQ(ReadText(bin / "docker"), "wrapper");
  EXPECT_EQ(ReadText(bin / "sdocker"), "real docker");
  EXPECT_FALSE(fs::exists(bin / "docker.vxu-wrapper"));
}

}  // namespace
}  // namespace vxu::ctk::rootless
