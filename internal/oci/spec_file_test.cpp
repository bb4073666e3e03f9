#include "internal/oci/spec_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "internal/logger/recorder.h"
#include "internal/lookup/testing_dir.h"

namespace vxu::oci {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct SetHostname : SpecModifier {
  Result<> Modify(Specification& spec) const override {
    spec["hostname"] = "changed";
    return {};
  }
};

TEST(FileSpec, LoadModifyFlushReplacesTheFileKeepingItsMode) {
  lookup::testing::TempTree tree;
  const std::string path = tree.path("config.json");
  std::ofstream(path) << "{\n  \"ociVersion\": \"1.2.1\",\n  \"x-unknown\": 1\n}\n";
  ::chmod(path.c_str(), 0640);
  struct stat before {};
  ::stat(path.c_str(), &before);

  const auto spec = NewFileSpec(path);
  EXPECT_EQ(spec->Flush().error().Text(), "no OCI specification loaded");
  ASSERT_TRUE(spec->Load());
  ASSERT_TRUE(spec->Modify(SetHostname{}));
  ASSERT_TRUE(spec->Flush());

  EXPECT_EQ(readAll(path), R"({"ociVersion":"1.2.1","x-unknown":1,"hostname":"changed"})"
                           "\n");
  struct stat after {};
  ::stat(path.c_str(), &after);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // A new inode: the old file was never truncated in place.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.root()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(FileSpec, EveryLoadReadsTheFileAgain) {
  lookup::testing::TempTree tree;
  const std::string path = tree.path("config.json");
  std::ofstream(path) << R"({"hostname":"a"})";
  const auto spec = NewFileSpec(path);
  ASSERT_EQ((*spec->Load().value())["hostname"], "a");
  std::ofstream(path) << R"({"hostname":"b"})";
  EXPECT_EQ((*spec->Load().value())["hostname"], "b");
}

TEST(FileSpec, LoadErrors) {
  lookup::testing::TempTree tree;
  const auto missing = NewFileSpec(tree.path("config.json"))->Load();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(),
            fmt::format("error opening OCI specification file: open {}: No such file or directory",
                        tree.path("config.json")));
  std::ofstream(tree.path("bad.json")) << "{not json";
  const auto bad = NewFileSpec(tree.path("bad.json"))->Load();
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with(
      "error loading OCI specification from file: error reading OCI specification: "));
}

TEST(FileSpec, FailedWriteLeavesTheFileAsItWas) {
  lookup::testing::TempTree tree;
  const std::string path = tree.path("config.json");
  const std::string original = R"({"hostname":"original","process":{"args":["sh"]}})";
  std::ofstream(path) << original;
  const auto spec = NewFileSpec(path);
  ASSERT_TRUE(spec->Load());
  ASSERT_TRUE(spec->Modify(SetHostname{}));

  // A file-size limit makes every write past a few bytes fail, as a full disk would.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  rlimit tiny = previous;
  tiny.rlim_cur = 8;
  ::setrlimit(RLIMIT_FSIZE, &tiny);
  const auto flushed = spec->Flush();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  ASSERT_FALSE(flushed);
  EXPECT_TRUE(flushed.error().Text().starts_with("error writing OCI specification file: "));
  EXPECT_EQ(readAll(path), original);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.root()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(NewSpec, PathFromBundleFlagOrWorkingDirectory) {
  auto log = std::make_shared<logger::Recorder>();
  const auto bundled = NewSpec(log, {"runc", "create", "--bundle", "/b/", "c1"});
  ASSERT_TRUE(bundled);
  EXPECT_EQ(dynamic_cast<const fileSpec&>(**bundled).Path(), "/b/config.json");
  EXPECT_TRUE(log->Has(logger::Level::Debug, "Using bundle directory: /b/"));
  EXPECT_TRUE(log->Has(logger::Level::Info, "Using OCI specification file path: /b/config.json"));
  const auto plain = NewSpec(log, {"runc", "create", "c1"});
  EXPECT_EQ(dynamic_cast<const fileSpec&>(**plain).Path(), "config.json");
  const auto bad = NewSpec(log, {"runc", "create", "-b"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(),
            "error getting bundle directory: error getting bundle dir from args: bundle option "
            "requires an argument");
}

}  // namespace
}  // namespace vxu::oci
