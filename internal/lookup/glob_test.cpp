#include "internal/lookup/glob.h"

#include <gtest/gtest.h>

#include "internal/testsupport/temp_tree.h"

namespace vxu::lookup {
namespace {

using Paths = std::vector<std::string>;

TEST(Glob, MatchesElementByElementInLexicalOrder) {
  testsupport::TempTree tree;
  // Sorting whole paths would put "a-b/x" first ('-' sorts before '/').
  tree.WriteFile("a/x", "x");
  tree.WriteFile("a-b/x", "x");
  tree.WriteFile("a/y", "x");
  const auto got = Glob(tree.Path("a*/?"));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Paths{tree.Path("a/x"), tree.Path("a/y"), tree.Path("a-b/x")}));
}

TEST(Glob, MatchesAreJoinedToTheCleanedDirectory) {
  testsupport::TempTree tree;
  tree.WriteFile("a/x", "x");
  tree.WriteFile("a/y", "x");
  tree.WriteFile("b/x", "x");
  EXPECT_EQ(Glob(tree.Path("a/.//../a/?")).value(), (Paths{tree.Path("a/x"), tree.Path("a/y")}));
  EXPECT_EQ(Glob(tree.Path("*/x")).value(), (Paths{tree.Path("a/x"), tree.Path("b/x")}));
}

TEST(Glob, LiteralPathMatchesEvenAsDanglingLink) {
  testsupport::TempTree tree;
  tree.Symlink("dangling", "missing");
  EXPECT_EQ(Glob(tree.Path("dangling")).value(), Paths{tree.Path("dangling")});
  EXPECT_TRUE(Glob(tree.Path("missing")).value().empty());
}

TEST(Glob, ClassesAndEscapes) {
  testsupport::TempTree tree;
  tree.WriteFile("card0", "x");
  tree.WriteFile("card1", "x");
  tree.WriteFile("card*", "x");
  EXPECT_EQ(Glob(tree.Path("card[^0*]")).value(), Paths{tree.Path("card1")});
  EXPECT_EQ(Glob(tree.Path("card\\*")).value(), Paths{tree.Path("card*")});
}

TEST(Glob, MalformedPatternIsAnError) {
  for (const char* pattern : {"/dev/[", "/dev/card[]", "/dev/x\\", "/dev/[a-]"}) {
    const auto got = Glob(pattern);
    ASSERT_FALSE(got) << pattern;
    EXPECT_TRUE(Is(got.error(), ErrBadPattern())) << pattern;
  }
}

TEST(Glob, PathThroughAFileGivesNoMatches) {
  testsupport::TempTree tree;
  tree.WriteFile("plain", "x");
  const auto got = Glob(tree.Path("plain/*"));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

}  // namespace
}  // namespace vxu::lookup
