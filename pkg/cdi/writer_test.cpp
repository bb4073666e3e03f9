/*
 * Exercises the writer on real files in a temporary tree: the encoding chosen, what reads back,
 * file and directory modes, and what is left on disk. Listing the directory after a write shows
 * that no temporary file stays behind. The failure cases cover a specification that is refused and
 * a path that cannot be created.
 */
#include "pkg/cdi/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/testsupport/temp_tree.h"
#include "pkg/cdi/codec.h"

namespace vxu::cdi {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The device name "0" needs exactly version 0.5.0, so this is valid with nothing to spare:
// lowering the version alone makes it invalid.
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
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteSpecFile, EncodingFollowsTheExtension) {
  testsupport::TempTree dir;
  ASSERT_TRUE(WriteSpecFile(validSpec(), dir.Path("a.json")));
  ASSERT_TRUE(WriteSpecFile(validSpec(), dir.Path("a.yaml")));
  ASSERT_TRUE(WriteSpecFile(validSpec(), dir.Path("a.yml")));
  EXPECT_THAT(testsupport::ReadText(dir.Path("a.json")),
              StartsWith("{\n  \"cdiVersion\": \"0.5.0\""));
  EXPECT_THAT(testsupport::ReadText(dir.Path("a.yaml")),
              StartsWith("---\ncdiVersion: \"0.5.0\"\n"));
  EXPECT_EQ(testsupport::ReadText(dir.Path("a.yml")), testsupport::ReadText(dir.Path("a.yaml")));
  for (const auto* name : {"a.json", "a.yaml", "a.yml"}) {
    // Reading the file back must give an equal specification in either encoding.
    EXPECT_EQ(ReadSpecFile(dir.Path(name)).value(), validSpec()) << name;
  }
  EXPECT_EQ(entries(dir.Root()), (std::vector<std::string>{"a.json", "a.yaml", "a.yml"}));
}

TEST(WriteSpecFile, RefusesAnInvalidSpecAndWritesNothing) {
  testsupport::TempTree dir;
  Spec spec = validSpec();
  spec.cdiVersion = "0.4.0";  // the device name "0" needs 0.5.0
  // The directory "sub" does not exist yet. The empty listing at the end shows that it was not
  // created either, since validation runs before any directory is made.
  auto written = WriteSpecFile(spec, dir.Path("sub/a.yaml"));
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error().Text(), StartsWith("refusing to write invalid CDI spec \"" +
                                                 (dir.Path("sub/a.yaml")) + "\": "));
  EXPECT_THAT(written.error().Text(), HasSubstr("lower than 0.5.0"));
  EXPECT_TRUE(entries(dir.Root()).empty());
}

TEST(WriteSpecFile, CreatesDirectoriesAndReplacesWhole) {
  testsupport::TempTree dir;
  // New modes depend on the umask, so it is fixed: 0755 and 0644 both pass unchanged through 022,
  // while 077 would turn them into 0700 and 0600.
  const mode_t mask = ::umask(022);
  const std::string path = dir.Path("etc/cdi/qo.com-kpx.yaml");
  ASSERT_TRUE(WriteSpecFile(validSpec(), path));
  EXPECT_EQ(testsupport::ModeOf(dir.Path("etc")), 0755u);
  EXPECT_EQ(testsupport::ModeOf(dir.Path("etc/cdi")), 0755u);
  EXPECT_EQ(testsupport::ModeOf(path), 0644u);

  // A mode that a new file would not get, so finding 0600 after the second write proves it was
  // taken over from the replaced file.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  Spec changed = validSpec();
  // This name no longer needs 0.5.0, but a version higher than required stays valid.
  changed.devices[0].name = "kpx1";
  ASSERT_TRUE(WriteSpecFile(changed, path));
  ::umask(mask);
  EXPECT_EQ(ReadSpecFile(path).value(), changed);
  EXPECT_EQ(testsupport::ModeOf(path), 0600u);
  EXPECT_EQ(entries(dir.Path("etc/cdi")), std::vector<std::string>{"qo.com-kpx.yaml"});
}

TEST(WriteSpecFile, PathProblemsAreErrors) {
  testsupport::TempTree dir;
  // A regular file stands where the path needs a directory, so the write stops before any content
  // is written.
  testsupport::WriteText(dir.Path("file"), "x");
  EXPECT_THAT(WriteSpecFile(validSpec(), dir.Path("file/a.yaml")).error().Text(),
              HasSubstr("is not a directory"));
}

}  // namespace
}  // namespace vxu::cdi
