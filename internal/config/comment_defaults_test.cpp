/*
 * Tests the parsing of os-release and the choice between a commented suggestion and a value in
 * effect. The fixture puts canned contents behind ReadOSRelease, so the cases do not depend on the
 * machine's own file. One test goes through Toml::Parse and Save to see the written text; another
 * calls ShouldComment directly with hand-built nodes.
 */
#include "internal/config/comment_defaults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace vxu::config {
namespace {

// Puts the hook back after each test, because it is a global that the whole test process shares.
class OSRelease : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = ReadOSRelease; }
  void TearDown() override { ReadOSRelease = saved_; }
  void hostFile(std::optional<std::string> contents) {
    // Captured by copy, since the hook is called after this function's argument is gone.
    ReadOSRelease = [contents] { return contents; };
  }

 private:
  std::function<std::optional<std::string>()> saved_;
};

TEST_F(OSRelease, IsSuseReadsTheFirstIdLikeLine) {
  // Whole words are compared, so "suse-like" does not count; the prefix must open the line, so a
  // leading space hides it; and the second of two ID_LIKE lines is not reached.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"NAME=\"openSUSE Leap\"\nID=\"opensuse-leap\"\nID_LIKE=\"suse opensuse\"\n", true},
      {"ID_LIKE=opensuse\n", true},
      {"ID_LIKE=\"suse\"\r\n", true},
      {"ID=debian\nID_LIKE=\"debian ubuntu\"\n", false},
      {"ID_LIKE=\"rhel suse-like\"\n", false},
      {"ID_LIKE=\"debian\"\nID_LIKE=\"suse\"\n", false},
      {" ID_LIKE=suse\n", false},
      {"ID=suse\n", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& [contents, expected] : cases) {
    hostFile(contents);
    EXPECT_EQ(IsSuse(), expected) << contents.value_or("(no file)");
  }
}

TEST_F(OSRelease, SuseHostsKeepTheSuggestedUserInEffect) {
  for (const bool suse : {true, false}) {
    hostFile(suse ? "ID_LIKE=\"suse opensuse\"\n" : "ID_LIKE=debian\n");
    auto tree = Toml::Parse("[zmr-container-cli]\nuser = \"root:video\"\n");
    ASSERT_TRUE(tree.has_value());
    std::ostringstream out;
    ASSERT_TRUE(tree->Save(out).has_value());
    // The newline in front matters: without it the text of the uncommented line would also be
    // found inside the commented one.
    EXPECT_THAT(out.str(), ::testing::HasSubstr(suse ? "\nuser = \"root:video\"\n"
                                                     : "\n#user = \"root:video\"\n"))
        << suse;
  }
}

TEST_F(OSRelease, ShouldCommentComparesKindAndValue) {
  // With no os-release IsSuse is false, so the user key follows the general rule in the cases
  // below.
  hostFile(std::nullopt);
  const toml::value<std::string> suggestedText("root:video");
  const toml::value<std::string> otherText("me");
  const toml::value<std::string> emptyText("");
  const toml::value<bool> yes(true);
  const toml::value<std::int64_t> one(1);
  const toml::array list{"a", "b"};
  struct Case {
    std::string_view key;
    Value suggested;
    const toml::node* current;
    bool expected;
  };
  // An empty text is commented out for swarm-resource, whose default is empty too, but not for the
  // debug key, whose default is "/dev/null". The integer 1 is not taken for true.
  const Case cases[] = {
      {"zmr-container-cli.user", std::string("root:video"), nullptr, true},
      {"zmr-container-cli.user", std::string("root:video"), &suggestedText, true},
      {"zmr-container-cli.user", std::string("root:video"), &emptyText, true},
      {"zmr-container-cli.user", std::string("root:video"), &otherText, false},
      {"swarm-resource", std::string("DOCKER_RESOURCE_KPX"), &emptyText, true},
      {"vxu-container-runtime.debug", std::string("/var/log/vxu-container-runtime.log"), &emptyText,
       false},
      {"zmr-container-cli.no-cgroups", false, &yes, false},
      {"zmr-container-cli.no-cgroups", true, &yes, true},
      {"zmr-container-cli.no-cgroups", true, &one, false},
      {"x.list", std::vector<std::string>{"a", "b"}, &list, true},
      {"x.list", std::vector<std::string>{"a"}, &list, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShouldComment(c.key, c.suggested, c.current), c.expected) << c.key;
  }
}

}  // namespace
}  // namespace vxu::config
