/*
 * Checks where the configuration commands write and how a file is replaced. The first test needs
 * no files and compares the chosen output and its validity for each mix of flags. The others work
 * in a temporary directory and follow the sequence that `Write` uses: create the parent folders,
 * open the output, fill its stream, close it. They look at content, links, permissions and inode
 * numbers as well as error texts.
 */
#include "cmd/vxu-ctk/config/flags/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/testsupport/temp_tree.h"

namespace vxu::ctk::config::flags {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::ReadText;
using testsupport::WriteText;

// A changed inode number under the same name tells a replaced file from one rewritten in place.
ino_t inodeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

class OutputOptions : public ::testing::Test {
 protected:
  testsupport::TempTree tree;
  const fs::path dir{tree.Root()};
};

TEST(Options, OutputAndValidation) {
  const struct {
    Options options;
    std::string output;
    bool valid;
  } cases[] = {
      {{.Config = "/etc/c.toml"}, "", true},
      {{.Config = "/etc/c.toml", .Output = "/tmp/o.toml"}, "/tmp/o.toml", true},
      {{.Config = "/etc/c.toml", .InPlace = true}, "/etc/c.toml", true},
      {{.Config = "/etc/c.toml", .Output = "/tmp/o.toml", .InPlace = true}, "/etc/c.toml", false},
  };
  // In the last case `GetOutput` still answers with the configuration file although `Validate`
  // refuses the flags: the two methods do not consult each other.
  for (const auto& c : cases) {
    EXPECT_EQ(c.options.GetOutput(), c.output);
    auto valid = c.options.Validate();
    EXPECT_EQ(valid.has_value(), c.valid) << c.output;
    if (!valid) {
      EXPECT_EQ(valid.error().Text(), "cannot specify both --in-place and --output");
    }
  }
}

TEST_F(OutputOptions, InPlaceReplacesTheFileWholeOnCloseKeepingModeAndLinks) {
  const fs::path real = dir / "real.toml";
  const fs::path config = dir / "config.toml";
  WriteText(real, "old content\n");
  ::chmod(real.c_str(), 0640);
  // The link's relative target is resolved from the link's own folder, so it leads to `real`.
  fs::create_symlink("real.toml", config);
  const ino_t before = inodeOf(real);

  const Options options{.Config = config, .InPlace = true};
  auto output = options.CreateOutput();
  ASSERT_TRUE(output) << output.error().Text();
  (*output)->Stream() << "new";
  // The text written so far is held in memory; the file changes when `Close` is called.
  EXPECT_EQ(ReadText(real), "old content\n")
      << "nothing is truncated before the content is complete";
  ASSERT_TRUE((*output)->Close());

  EXPECT_EQ(ReadText(config), "new");
  // The path is resolved through the link before replacement, so the new file takes the place of
  // real.toml and the link stays a link.
  EXPECT_TRUE(fs::is_symlink(config));
  EXPECT_EQ(ModeOf(real), 0640);
  EXPECT_NE(inodeOf(real), before) << "replaced by a rename, not rewritten";
}

TEST_F(OutputOptions, NewOutputGetsParentsAndUmaskedModes) {
  // A fixed umask makes the expected modes independent of the environment: 0666 without 022 is
  // 0644, and 0755 without 022 stays 0755. The output file gets its mode when `CreateOutput` opens
  // it, so `Close` has to preserve that mode under the restored umask.
  const mode_t old = ::umask(022);
  const fs::path output = dir / "a/b/out.toml";
  const Options options{.Output = output};
  ASSERT_TRUE(options.EnsureOutputFolder());
  auto created = options.CreateOutput();
  ::umask(old);
  ASSERT_TRUE(created);
  ASSERT_TRUE((*created)->Close());
  EXPECT_EQ(ModeOf(dir / "a"), 0755);
  EXPECT_EQ(ModeOf(dir / "a/b"), 0755);
  EXPECT_EQ(ModeOf(output), 0644);
}

TEST_F(OutputOptions, WriteReportsEachStepWithItsContext) {
  auto tree = vxu::config::New();
  ASSERT_TRUE(tree);
  // A plain file where a parent folder is needed makes the first step fail, and a folder where the
  // output file should be makes the second fail.
  WriteText(dir / "file", "x");
  fs::create_directory(dir / "sub");

  // For "file/config.toml", mkdir finds "file" existing but not a folder, so the message names
  // that element and not the whole path. For "sub" the parents are fine, and opening a folder for
  // writing fails.
  const struct {
    fs::path output;
    std::string prefix;
  } cases[] = {
      {dir / "file/config.toml",
       "failed to create output directory: mkdir " + (dir / "file").string()},
      {dir / "sub", "failed to open output file: open " + (dir / "sub").string()},
  };
  for (const auto& c : cases) {
    // Neither message contains the text passed here, because both failures come before the save.
    auto written = Options{.Output = c.output}.Write(*tree, "failed to save config");
    ASSERT_FALSE(written) << c.output;
    EXPECT_TRUE(written.error().Text().starts_with(c.prefix)) << written.error().Text();
  }

  // Saving the defaults and reading them back must give an equal configuration, so nothing is lost
  // in the written form.
  ASSERT_TRUE(Options{.Output = dir / "saved.toml"}.Write(*tree, "failed to save config"));
  auto reread = vxu::config::New({.configFile = dir / "saved.toml"});
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->Config().value(), vxu::config::GetDefault());
}

}  // namespace
}  // namespace vxu::ctk::config::flags
