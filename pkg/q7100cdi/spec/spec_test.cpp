#include "pkg/q7100cdi/spec/spec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pkg/cdi/codec.h"

namespace vxu::q7100cdi::spec {
namespace {

namespace fs = std::filesystem;

cdi::Device device(std::string name, std::string node) {
  cdi::Device d{.name = std::move(name)};
  d.containerEdits.deviceNodes = {{.path = std::move(node)}};
  return d;
}

class SpecFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("q7100cdi-spec-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    previous = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(dir);
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir, previous;
};

TEST(New, DefaultsToTheVendorKindAndVersionLoweredOnlyOnSave) {
  const auto built = New();
  ASSERT_TRUE(built);
  EXPECT_EQ(built.value()->Raw().kind, "qo.com/kpx");
  EXPECT_EQ(built.value()->Raw().cdiVersion, "0.8.0");
  EXPECT_TRUE(built.value()->Raw().devices.empty());
}

TEST(New, RawSpecIsKeptUnsimplified) {
  cdi::Spec raw{.cdiVersion = "0.6.0", .kind = "example.com/gpu"};
  raw.devices = {device("b", "/dev/b"), device("a", "/dev/b")};
  raw.containerEdits.deviceNodes = {{.path = "/dev/b"}};
  const auto built = New({WithRawSpec(raw)});
  ASSERT_TRUE(built);
  EXPECT_EQ(built.value()->Raw(), raw);
}

TEST_F(SpecFiles, SaveAddsExtensionLowersVersionDropsCommonGidsAndSetsMode) {
  cdi::ContainerEdits common;
  common.env = {"VXU_VISIBLE_DEVICES=void"};
  common.additionalGids = {44};
  auto withGids = device("0", "/dev/dri/card0");
  withGids.containerEdits.additionalGids = {45};
  const auto built = New({WithDeviceSpecs({withGids}), WithEdits(common), WithFormat("json"),
                          WithMergedDeviceOptions({transform::WithName("all")})});
  ASSERT_TRUE(built);
  fs::create_directories("out");
  std::ofstream("out/spec.json") << "old";
  ::chmod("out/spec.json", 0600);

  ASSERT_TRUE(built.value()->Save("spec"));
  ASSERT_TRUE(built.value()->Save("out/spec.json"));
  ASSERT_TRUE(built.value()->Save("out/spec.yml"));
  EXPECT_TRUE(fs::exists(dir / "spec.json"));
  EXPECT_TRUE(fs::exists(dir / "out/spec.yml.json")) << "the format decides the added extension";
  const auto saved = cdi::ParseSpec(read(dir / "out/spec.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->cdiVersion, "0.7.0") << "device group IDs need 0.7.0";
  EXPECT_TRUE(saved->containerEdits.additionalGids.empty());
  ASSERT_EQ(saved->devices.size(), 2u);
  EXPECT_EQ(saved->devices[0].containerEdits.additionalGids, std::vector<uint32_t>{45});
  EXPECT_EQ(saved->devices[1].name, "all");
  struct stat info {};
  ::stat("out/spec.json", &info);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(SpecFiles, InvalidSpecificationIsRefusedAndNothingWritten) {
  const auto built = New({WithFormat("yaml")});  // no devices: not a valid CDI file
  ASSERT_TRUE(built);
  const auto saved = built.value()->Save(dir / "empty");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Text().rfind("failed to write spec: ", 0), 0u) << saved.error().Text();
  EXPECT_FALSE(fs::exists(dir / "empty.yaml"));
}

TEST_F(SpecFiles, WriteToStreamsTheYamlAndLeavesNoTemporaryFile) {
  const auto built = New({WithDeviceSpecs({device("0", "/dev/dri/card0")})});
  ASSERT_TRUE(built);
  ::setenv("TMPDIR", dir.c_str(), 1);
  std::ostringstream out;
  const auto written = built.value()->WriteTo(out);
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, out.str().size());
  EXPECT_EQ(out.str().rfind("---\n", 0), 0u);
  EXPECT_NE(out.str().find("kind: qo.com/kpx"), std::string::npos) << out.str();
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(NormalizePath, ExtensionsAndWorkingDirectory) {
  const std::string cwd = fs::current_path();
  EXPECT_EQ(*normalizePath("spec", "json"), cwd + "/spec.json");
  EXPECT_EQ(*normalizePath("spec", "yaml"), cwd + "/spec.yaml");
  EXPECT_EQ(*normalizePath("out/spec.yml", "yaml"), "out/spec.yml.yaml");
  EXPECT_EQ(*normalizePath("/etc/cdi/qo.json", "yaml"), "/etc/cdi/qo.json");
  EXPECT_EQ(*normalizePath("/etc/cdi.d/qo", "yaml"), "/etc/cdi.d/qo.yaml");
}

}  // namespace
}  // namespace vxu::q7100cdi::spec
