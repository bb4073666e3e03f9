#include "internal/lookup/glob.h"

#include <gtest/gtest.h>

#include "internal/lookup/testing_dir.h"

namespace vxu::lookup {
namespace {

using Paths = std::vector<std::string>;

TEST(Glob, MatchesElementByElementInLexicalOrder) {
  testing::TempTree tree;
  // Sorting whole paths would put "a-b/x" first ('-' sorts before '/').
  tree.file("a/x");
  tree.file("a-b/x");
  tree.file("a/y");
  const auto got = Glob(tree.path("a*/?"));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Paths{tree.path("a/x"), tree.path("a/y"), tree.path("a-b/x")}));
}

TEST(Glob, LiteralPathMatchesEvenAsDanglingLink) {
  testing::TempTree tree;
  tree.link("dangling", "missing");
  EXPECT_EQ(Glob(tree.path("dangling")).value(), Paths{tree.path("dangling")});
  EXPECT_TRUE(Glob(tree.path("missing")).value().empty());
}

TEST(Glob, ClassesAndEscapes) {
  testing::TempTree tree;
  tree.file("card0");
  tree.file("card1");
  tree.file("card*");
  EXPECT_EQ(Glob(tree.path("card[^0*]")).value(), Paths{tree.path("card1")});
  EXPECT_EQ(Glob(tree.path("card\\*")).value(), Paths{tree.path("card*")});
}

TEST(Glob, MalformedPatternIsAnError) {
  for (const char* pattern : {"/dev/[", "/dev/card[]", "/dev/x\\", "/dev/[a-]"}) {
    const auto got = Glob(pattern);
    ASSERT_FALSE(got) << pattern;
    EXPECT_TRUE(Is(got.error(), ErrBadPattern())) << pattern;
  }
}

TEST(Glob, PathThroughAFileGivesNoMatches) {
  testing::TempTree tree;
  tree.file("plain");
  const auto got = Glob(tree.path("plain/*"));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

}  // namespace
}  // namespace vxu::lookup
