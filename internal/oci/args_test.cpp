/*
 * Pins the command-line scan with tables of words and expected results. The flag test is checked
 * first, then the two scans built on it: the directory lookup, with its error text, and the search
 * for the create command. The tables include empty input, repeated flags and values that look like
 * commands or flags.
 */
#include "internal/oci/args.h"

#include <gtest/gtest.h>

namespace vxu::oci {
namespace {

using Args = std::vector<std::string>;

TEST(IsBundleFlag, DashesAndNames) {
  const std::pair<std::string_view, bool> cases[] = {
      {"-b", true},   {"--b", true},         {"-bundle", true}, {"--bundle", true},
      {"---b", true}, {"--bundle=x", false}, {"bundle", false}, {"-", false},
      {"", false},    {"--bundles", false},  {"-B", false},
  };
  for (const auto& [arg, want] : cases)
    EXPECT_EQ(IsBundleFlag(arg), want) << arg;
}

TEST(GetBundleDirFromArgs, FormsAndLastWins) {
  const std::pair<Args, std::string> cases[] = {
      {{"runc", "create", "-b", "/x", "c1"}, "/x"},
      {{"runc", "create", "--bundle", "/x", "c1"}, "/x"},
      {{"runc", "create", "--bundle=/x", "c1"}, "/x"},
      {{"runc", "create", "-b=/x", "c1"}, "/x"},
      {{"runc", "create", "-b", "/x", "--bundle=/y", "c1"}, "/y"},
      {{"runc", "create", "--bundle=", "c1"}, ""},
      {{"runc", "create", "c1"}, ""},
  };
  for (const auto& [args, want] : cases) {
    const auto got = GetBundleDirFromArgs(args);
    // An empty directory is still a success, so this separates "no bundle named" from an error
    // before the value is read.
    ASSERT_TRUE(got) << args.back();
    EXPECT_EQ(*got, want);
  }
}

TEST(GetBundleDir, FlagWithoutValueIsAnError) {
  const auto bare = GetBundleDirFromArgs({"runc", "create", "c1", "--bundle"});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().Text(), "bundle option requires an argument");
  const auto wrapped = GetBundleDir({"runc", "-b"});
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().Text(),
            "error getting bundle dir from args: bundle option requires an argument");
}

TEST(HasCreateSubcommand, BundleValueIsNeverTheCommand) {
  // In {"runc", "-b", "-b", "create", "c1"} the second "-b" is the value of the first, so "create"
  // is the command; a scan that tested the second as a flag would skip "create".
  const std::pair<Args, bool> cases[] = {
      {{"runc", "create", "c1"}, true},
      {{"runc", "--bundle", "create", "create", "c1"}, true},
      {{"runc", "--bundle", "create", "start", "c1"}, false},
      {{"runc", "--bundle=create", "create", "c1"}, true},
      {{"runc", "--bundle=create", "start", "c1"}, false},
      {{"runc", "-b", "-b", "create", "c1"}, true},
      {{"runc", "start", "create"}, true},
      {{"runc", "--create", "c1"}, false},
      {{}, false},
  };
  for (const auto& [args, want] : cases) {
    EXPECT_EQ(HasCreateSubcommand(args), want) << fmt::format("{}", fmt::join(args, " "));
  }
}

}  // namespace
}  // namespace vxu::oci
