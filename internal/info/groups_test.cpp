/*
 * Tests how udev rule text becomes a list of group names, from one file, through a directory of
 * files, to the host's own rules. Most tests write small rule files into a temporary tree and pass
 * its root as the rules directory, so their results do not depend on the host. The last
 * fixture-free test reads the real directory and can therefore only compare two answers with each
 * other.
 */
#include "internal/info/groups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/testsupport/temp_tree.h"

namespace vxu::info {
namespace {

class RulesTest : public ::testing::Test {
 protected:
  // Returns the path of the written file, ready to be passed to ParseRuleFile.
  std::string write(const std::string& name, const std::string& content) {
    return tree_.WriteFile(name, content);
  }

  testsupport::TempTree tree_;
};

TEST_F(RulesTest, ParseRuleFileFindsTheGroupOfLinesThatBeginWithTheSubsystemTest) {
  struct Case {
    std::string rules, want;
  };
  // The subsystem test must stand at the very start of a line, so one leading space is enough to
  // lose the rule. A matching line without a group does not end the search, but the first one with
  // a group does, hence "video" before "render". The last case has a line of 65537 characters,
  // above the limit of 65535, which ends the reading before the valid rule.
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
    // Each case reuses the name r.rules, so the write has to replace the text of the case before.
    auto group = ParseRuleFile(write("r.rules", c.rules), "kfd");
    ASSERT_TRUE(group) << group.error().Text();
    EXPECT_EQ(*group, c.want) << c.rules.substr(0, 80);
  }
}

TEST_F(RulesTest, ParseRuleFileThatCannotBeOpened) {
  const std::string path = tree_.Path("missing.rules");
  auto group = ParseRuleFile(path, "kfd");
  ASSERT_FALSE(group);
  EXPECT_EQ(group.error().Text(),
            "failed to open " + path + ": open " + path + ": No such file or directory");
}

TEST_F(RulesTest, SubsystemGroupsOfEveryRuleFileInLexicalOrder) {
  // Written out of order on purpose: the result must follow the file names, not their creation.
  // 60-none.rules adds nothing, and 80-c.rules.bak does not match "*.rules".
  write("70-b.rules", "SUBSYSTEM==\"kfd\", GROUP=\"render\"\n");
  write("50-a.rules", "SUBSYSTEM==\"kfd\", GROUP=\"render\"\n");
  write("60-none.rules", "SUBSYSTEM==\"drm\", GROUP=\"video\"\n");
  write("80-c.rules.bak", "SUBSYSTEM==\"kfd\", GROUP=\"other\"\n");
  write("90-d.rules", "SUBSYSTEM==\"kfd\", GROUP=\"kfdusers\"\n");
  auto groups = GetSubsystemGroups("kfd", tree_.Root());
  ASSERT_TRUE(groups);
  EXPECT_EQ(*groups, (std::vector<std::string>{"render", "render", "kfdusers"}));
}

TEST_F(RulesTest, AnUnreadableRuleFileFailsTheWholeList) {
  write("50-a.rules", "SUBSYSTEM==\"kfd\", GROUP=\"render\"\n");
  // The dangling link matches the pattern but cannot be opened, and the "render" already found in
  // 50-a.rules is given up with it.
  tree_.Symlink("60-dangling.rules", tree_.Path("gone"));
  auto groups = GetSubsystemGroups("kfd", tree_.Root());
  ASSERT_FALSE(groups);
  EXPECT_TRUE(
      groups.error().Text().starts_with("failed to open " + tree_.Path("60-dangling.rules")));
}

// Only failing to open a rule file is an error; one that opens but is no regular file has no
// rules, and a FIFO does not wait for a writer.
TEST_F(RulesTest, RuleFilesThatAreNotRegularFilesHaveNoGroup) {
  write("50-a.rules", "SUBSYSTEM==\"kfd\", GROUP=\"render\"\n");
  tree_.MakeDir("60-dir.rules");
  ASSERT_EQ(::mkfifo(tree_.Path("70-fifo.rules").c_str(), 0600), 0);
  auto groups = GetSubsystemGroups("kfd", tree_.Root());
  ASSERT_TRUE(groups) << groups.error().Text();
  EXPECT_EQ(*groups, (std::vector<std::string>{"render"}));
}

TEST(GetAdditionalGroups, VideoFirstThenTheKfdGroupsOfTheHost) {
  auto groups = GetAdditionalGroups();
  auto kfd = GetSubsystemGroups("kfd");
  // Both calls read the same host files, so they must succeed or fail together; after a failure
  // there is nothing left to compare.
  ASSERT_EQ(groups.has_value(), kfd.has_value());
  if (!groups)
    return;
  ASSERT_FALSE(groups->empty());
  EXPECT_EQ(groups->front(), "video");
  EXPECT_EQ(std::vector<std::string>(groups->begin() + 1, groups->end()), *kfd);
}

TEST_F(RulesTest, NoRuleFilesGiveNoGroups) {
  // A missing directory simply matches no files, which is not an error.
  auto groups = GetSubsystemGroups("kfd", tree_.Path("missing"));
  ASSERT_TRUE(groups);
  EXPECT_TRUE(groups->empty());
}

}  // namespace
}  // namespace vxu::info
