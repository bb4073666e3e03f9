#include "pkg/cdi/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "pkg/cdi/codec.h"
#include "pkg/cdi/testing_dir.h"

namespace vxu::cdi {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

Spec validSpec() {
  Spec spec{.cdiVersion = "0.5.0", .kind = "qo.com/kpx"};
  spec.devices.push_back(Device{.name = "0"});
  spec.devices[0].containerEdits.deviceNodes = {{.path = "/dev/kpx0"}};
  return spec;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteSpecFile, EncodingFollowsTheExtension) {
  testing::TempDir dir;
  ASSERT_TRUE(WriteSpecFile(validSpec(), dir / "a.json"));
  ASSERT_TRUE(WriteSpecFile(validSpec(), dir / "a.yaml"));
  ASSERT_TRUE(WriteSpecFile(validSpec(), dir / "a.yml"));
  EXPECT_THAT(testing::ReadText(dir / "a.json"), StartsWith("{\n  \"cdiVersion\": \"0.5.0\""));
  EXPECT_THAT(testing::ReadText(dir / "a.yaml"), StartsWith("---\ncdiVersion: \"0.5.0\"\n"));
  EXPECT_EQ(testing::ReadText(dir / "a.yml"), testing::ReadText(dir / "a.yaml"));
  for (const auto* name : {"a.json", "a.yaml", "a.yml"}) {
    EXPECT_EQ(ReadSpecFile(dir / name).value(), validSpec()) << name;
  }
  EXPECT_EQ(entries(dir.Path()), (std::vector<std::string>{"a.json", "a.yaml", "a.yml"}));
}

TEST(WriteSpecFile, RefusesAnInvalidSpecAndWritesNothing) {
  testing::TempDir dir;
  Spec spec = validSpec();
  spec.cdiVersion = "0.4.0";  // the device name "0" needs 0.5.0
  auto written = WriteSpecFile(spec, dir / "sub/a.yaml");
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error().Text(),
              StartsWith("refusing to write invalid CDI spec \"" + (dir / "sub/a.yaml") + "\": "));
  EXPECT_THAT(written.error().Text(), HasSubstr("lower than 0.5.0"));
  EXPECT_TRUE(entries(dir.Path()).empty());
}

TEST(WriteSpecFile, CreatesDirectoriesAndReplacesWhole) {
  testing::TempDir dir;
  const mode_t mask = ::umask(022);
  const std::string path = dir / "etc/cdi/qo.com-kpx.yaml";
  ASSERT_TRUE(WriteSpecFile(validSpec(), path));
  EXPECT_EQ(testing::ModeOf(dir / "etc"), 0755u);
  EXPECT_EQ(testing::ModeOf(dir / "etc/cdi"), 0755u);
  EXPECT_EQ(testing::ModeOf(path), 0644u);

  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  Spec changed = validSpec();
  changed.devices[0].name = "kpx1";
  ASSERT_TRUE(WriteSpecFile(changed, path));
  ::umask(mask);
  EXPECT_EQ(ReadSpecFile(path).value(), changed);
  EXPECT_EQ(testing::ModeOf(path), 0600u);
  EXPECT_EQ(entries(dir / "etc/cdi"), std::vector<std::string>{"qo.com-kpx.yaml"});
}

TEST(WriteSpecFile, PathProblemsAreErrors) {
  testing::TempDir dir;
  testing::WriteText(dir / "file", "x");
  EXPECT_THAT(WriteSpecFile(validSpec(), dir / "file/a.yaml").error().Text(),
              HasSubstr("is not a directory"));
}

}  // namespace
}  // namespace vxu::cdi
