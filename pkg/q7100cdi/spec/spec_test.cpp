/*
 * Checks how a specification is built, saved and streamed, and how its file name is worked out.
 * `New` fixes the content, while the version is lowered and the common group IDs are dropped only
 * when `Save` runs, which `WriteTo` also goes through. Tests that write files do so in a temporary
 * working directory and read the results back from there.
 */
#include "pkg/q7100cdi/spec/spec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "internal/testsupport/temp_tree.h"
#include "pkg/cdi/codec.h"

namespace vxu::q7100cdi::spec {
namespace {

namespace fs = std::filesystem;

cdi::Device device(std::string name, std::string node) {
  cdi::Device d{.name = std::move(name)};
  d.containerEdits.deviceNodes = {{.path = std::move(node)}};
  return d;
}

// Runs in a fresh tree as the working directory, where bare file names are saved.
class SpecFiles : public ::testing::Test {
 protected:
  void SetUp() override { fs::current_path(tree.Root()); }
  // The working directory belongs to the whole process, so it is put back for later tests, and
  // before the tree is destroyed with the fixture.
  void TearDown() override { fs::current_path(previous); }

  const fs::path previous = fs::current_path();
  testsupport::TempTree tree;
  const fs::path dir = tree.Root();
};

TEST(New, DefaultsToTheVendorKindAndVersionLoweredOnlyOnSave) {
  auto built = New();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->Raw().kind, "qo.com/kpx");
  EXPECT_EQ(built->Raw().cdiVersion, "0.8.0");
  EXPECT_TRUE(built->Raw().devices.empty());
}

TEST(New, RawSpecIsKeptUnsimplified) {
  cdi::Spec raw{.cdiVersion = "0.6.0", .kind = "example.com/gpu"};
  // Sorting would move "a" ahead of "b", so the equality below shows that the normalizer was not
  // run.
  raw.devices = {device("b", "/dev/b"), device("a", "/dev/b")};
  raw.containerEdits.deviceNodes = {{.path = "/dev/b"}};
  auto built = New({.rawSpec = raw});
  ASSERT_TRUE(built);
  EXPECT_EQ(built->Raw(), raw);
}

TEST_F(SpecFiles, SaveAddsExtensionLowersVersionDropsCommonGidsAndSetsMode) {
  cdi::ContainerEdits common;
  common.env = {"VXU_VISIBLE_DEVICES=void"};
  // Group 44 is common and must be gone after saving; group 45 belongs to the device and must
  // stay.
  common.additionalGids = {44};
  auto withGids = device("0", "/dev/dri/card0");
  withGids.containerEdits.additionalGids = {45};
  auto built = New({.deviceSpecs = {withGids},
                    .edits = common,
                    .format = "json",
                    .mergedDevice = transform::MergedDeviceOptions{.name = "all"}});
  ASSERT_TRUE(built);
  // The old file has other content and a tighter mode, so the checks below show that both are
  // replaced.
  tree.WriteFile("out/spec.json", "old", 0600);

  // A bare name lands in the working directory as "spec.json", a known extension is kept, and
  // ".yml" counts as no extension.
  ASSERT_TRUE(built->Save("spec"));
  ASSERT_TRUE(built->Save("out/spec.json"));
  ASSERT_TRUE(built->Save("out/spec.yml"));
  EXPECT_TRUE(fs::exists(dir / "spec.json"));
  EXPECT_TRUE(fs::exists(dir / "out/spec.yml.json")) << "the format decides the added extension";
  const auto saved = cdi::ParseSpec(testsupport::ReadText(tree.Path("out/spec.json")));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->cdiVersion, "0.7.0") << "device group IDs need 0.7.0";
  EXPECT_TRUE(saved->containerEdits.additionalGids.empty());
  ASSERT_EQ(saved->devices.size(), 2u);
  EXPECT_EQ(saved->devices[0].containerEdits.additionalGids, std::vector<uint32_t>{45});
  EXPECT_EQ(saved->devices[1].name, "all");
  EXPECT_EQ(testsupport::ModeOf(tree.Path("out/spec.json")) & 0777, 0644u);
}

TEST_F(SpecFiles, InvalidSpecificationIsRefusedAndNothingWritten) {
  auto built = New({.format = "yaml"});  // no devices: not a valid CDI file
  // Building succeeds without devices; the refusal comes from the writer inside `Save`.
  ASSERT_TRUE(built);
  const auto saved = built->Save(dir / "empty");
  ASSERT_FALSE(saved);
  // Searching backwards from position 0 makes this a prefix test, leaving the writer's own wording
  // open.
  EXPECT_EQ(saved.error().Text().rfind("failed to write spec: ", 0), 0u) << saved.error().Text();
  EXPECT_FALSE(fs::exists(dir / "empty.yaml"));
}

TEST_F(SpecFiles, WriteToStreamsTheYamlAndLeavesNoTemporaryFile) {
  auto built = New({.deviceSpecs = {device("0", "/dev/dri/card0")}});
  ASSERT_TRUE(built);
  ::setenv("TMPDIR", dir.c_str(), 1);
  std::ostringstream out;
  const auto written = built->WriteTo(out);
  ::unsetenv("TMPDIR");
  // This check waits until `TMPDIR` is unset, so a failure cannot leave the variable pointing into
  // the tree.
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, out.str().size());
  EXPECT_EQ(out.str().rfind("---\n", 0), 0u);
  EXPECT_NE(out.str().find("kind: qo.com/kpx"), std::string::npos) << out.str();
  // The temporary file was made in this directory, so an empty directory proves it was removed.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(NormalizePath, ExtensionsAndWorkingDirectory) {
  const std::string cwd = fs::current_path();
  EXPECT_EQ(*NormalizePath("spec", "json"), cwd + "/spec.json");
  EXPECT_EQ(*NormalizePath("spec", "yaml"), cwd + "/spec.yaml");
  // The name already has a directory part, so it stays relative.
  EXPECT_EQ(*NormalizePath("out/spec.yml", "yaml"), "out/spec.yml.yaml");
  EXPECT_EQ(*NormalizePath("/etc/cdi/qo.json", "yaml"), "/etc/cdi/qo.json");
  // The dot in "cdi.d" lies before the last slash and is not taken for an extension.
  EXPECT_EQ(*NormalizePath("/etc/cdi.d/qo", "yaml"), "/etc/cdi.d/qo.yaml");
}

}  // namespace
}  // namespace vxu::q7100cdi::spec
