#include "internal/info/groups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "internal/lookup/testing_dir.h"

namespace vxu::info {
namespace {

class RulesTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = tree_.file(name);
    std::ofstream(path) << content;
    return path;
  }

  lookup::testing::TempTree tree_;
  const std::filesystem::path dir_{tree_.root()};
};

TEST_F(RulesTest, ParseRuleFileFindsTheGroupOfLinesThatBeginWithTheSubsystemTest) {
  struct Case {
    std::string rules, want;
  };
  const std::vector<Case> cases = {
      {"SUBSYSTEM==\"kfd\", GROUP=\"render\", MODE=\"0666\"\n", "render"},
      {" SUBSYSTEM==\"kfd\", GROUP=\"render\"\n", ""},
      {"KERNEL==\"kfd\", SUBSYSTEM==\"kfd\", GROUP=\"render\"\n", ""},
      {"GROUP=\"render\", SUBSYSTEM==\"kfd\"\n", ""},
      // The closing quote is part of the pattern: a group render-x is not mistaken for render.
      {"SUBSYSTEM==\"kfd\", GROUP=\"render-x\"\n", ""},
      {"SUBSYSTEM==\"kfd\", GROUP=\"render-x\", GROUP=\"render_2\"\n", "render_2"},
      {"SUBSYSTEM==\"kfdx\", GROUP=\"render\"\n", ""},
      {"SUBSYSTEM==\"kfd\", MODE=\"0666\"\nSUBSYSTEM==\"kfd\", GROUP=\"video\"\r\n"
       "SUBSYSTEM==\"kfd\", GROUP=\"render\"\n",
       "video"},
      {"SUBSYSTEM==\"drm\", GROUP=\"video\"\n", ""},
      {std::string(65537, '#') + "\nSUBSYSTEM==\"kfd\", GROUP=\"render\"\n", ""},
  };
  for (const auto& c : cases) {
    auto group = parseRuleFile(write("r.rules", c.rules), "kfd");
    ASSERT_TRUE(group) << group.error().Text();
    EXPECT_EQ(*group, c.want) << c.rules.substr(0, 80);
  }
}

TEST_F(RulesTest, ParseRuleFileThatCannotBeOpened) {
  const std::string path = (dir_ / "missing.rules").string();
  auto group = parseRuleFile(path, "kfd");
  ASSERT_FALSE(group);
  EXPECT_EQ(group.error().Text(),
            "failed to open " + path + ": open " + path + ": No such file or directory");
}

TEST_F(RulesTest, SubsystemGroupsOfEveryRuleFileInLexicalOrder) {
  write("70-b.rules", "SUBSYSTEM==\"kfd\", GROUP=\"render\"\n");
  write("50-a.rules", "SUBSYSTEM==\"kfd\", GROUP=\"render\"\n");
  write("60-none.rules", "SUBSYSTEM==\"drm\", GROUP=\"video\"\n");
  write("80-c.rules.bak", "SUBSYSTEM==\"kfd\", GROUP=\"other\"\n");
  write("90-d.rules", "SUBSYSTEM==\"kfd\", GROUP=\"kfdusers\"\n");
  auto groups = GetSubsystemGroups("kfd", dir_.string());
  ASSERT_TRUE(groups);
  EXPECT_EQ(*groups, (std::vector<std::string>{"render", "render", "kfdusers"}));
}

TEST_F(RulesTest, AnUnreadableRuleFileFailsTheWholeList) {
  write("50-a.rules", "SUBSYSTEM==\"kfd\", GROUP=\"render\"\n");
  std::filesystem::create_symlink(dir_ / "gone", dir_ / "60-dangling.rules");
  auto groups = GetSubsystemGroups("kfd", dir_.string());
  ASSERT_FALSE(groups);
  EXPECT_TRUE(
      groups.error().Text().starts_with("failed to open " + (dir_ / "60-dangling.rules").string()));
}

TEST(GetAdditionalGroups, VideoFirstThenTheKfdGroupsOfTheHost) {
  auto groups = GetAdditionalGroups();
  auto kfd = GetSubsystemGroups("kfd");
  ASSERT_EQ(groups.has_value(), kfd.has_value());
  if (!groups)
    return;
  ASSERT_FALSE(groups->empty());
  EXPECT_EQ(groups->front(), "video");
  EXPECT_EQ(std::vector<std::string>(groups->begin() + 1, groups->end()), *kfd);
}

TEST_F(RulesTest, NoRuleFilesGiveNoGroups) {
  auto groups = GetSubsystemGroups("kfd", (dir_ / "missing").string());
  ASSERT_TRUE(groups);
  EXPECT_TRUE(groups->empty());
}

}  // namespace
}  // namespace vxu::info
