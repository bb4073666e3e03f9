/*
 * Expands patterns over temporary trees and compares the paths, their order and their types.
 * Patterns with special characters are answered from directory listings, literal ones by an lstat,
 * and the tests cover both routes. Malformed patterns are refused before the file system is
 * touched, while missing or unlistable directories merely give no matches.
 */
#include "internal/lookup/glob.h"

#include <dirent.h>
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
  // The element "a*" is expanded first, giving a and then a-b, and "?" is matched inside each in
  // turn. Sorting happens per directory, so a's files stay together.
  const auto got = Glob(tree.Path("a*/?"));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Paths{tree.Path("a/x"), tree.Path("a/y"), tree.Path("a-b/x")}));
}

TEST(Glob, MatchesAreJoinedToTheCleanedDirectory) {
  testsupport::TempTree tree;
  tree.WriteFile("a/x", "x");
  tree.WriteFile("a/y", "x");
  tree.WriteFile("b/x", "x");
  // The directory part holds no special character, so it is listed directly, and its text is
  // cleaned once before the names are appended.
  EXPECT_EQ(Glob(tree.Path("a/.//../a/?")).value(), (Paths{tree.Path("a/x"), tree.Path("a/y")}));
  EXPECT_EQ(Glob(tree.Path("*/x")).value(), (Paths{tree.Path("a/x"), tree.Path("b/x")}));
}

// A literal path is checked with lstat, which succeeds on a link whose target is missing. A path
// that does not exist gives an empty list, not an error.
TEST(Glob, LiteralPathMatchesEvenAsDanglingLink) {
  testsupport::TempTree tree;
  tree.Symlink("dangling", "missing");
  EXPECT_EQ(Glob(tree.Path("dangling")).value(), Paths{tree.Path("dangling")});
  EXPECT_TRUE(Glob(tree.Path("missing")).value().empty());
}

// The types come from the listing (a link as a link) or, for a literal path, from its lstat.
TEST(Glob, WithTypesGivesEachMatchItsOwnType) {
  testsupport::TempTree tree;
  tree.WriteFile("d/file", "x");
  tree.MakeDir("d/sub");
  tree.Symlink("d/link", "/dev/null");
  const auto got = GlobWithTypes(tree.Path("d/*"));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 3u);
  const std::vector<std::pair<std::string, unsigned char>> expected = {
      {tree.Path("d/file"), DT_REG}, {tree.Path("d/link"), DT_LNK}, {tree.Path("d/sub"), DT_DIR}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*got)[i].path, expected[i].first);
    // A file system without types in its listings says DT_UNKNOWN, which callers stat.
    if ((*got)[i].type != DT_UNKNOWN) {
      EXPECT_EQ((*got)[i].type, expected[i].second) << expected[i].first;
    }
  }
  const auto literal = GlobWithTypes(tree.Path("d/link"));
  ASSERT_TRUE(literal);
  ASSERT_EQ(literal->size(), 1u);
  EXPECT_EQ(literal->front().type, DT_LNK);
}

// Patterns in one directory are matched against its first listing, as a set of globs at one moment.
TEST(Glob, ListingCacheListsEachDirectoryOnce) {
  testsupport::TempTree tree;
  tree.WriteFile("dri/card0", "x");
  tree.WriteFile("dri/renderD128", "x");
  ListingCache listings;
  EXPECT_EQ(GlobWithTypes(tree.Path("dri/card*"), &listings).value().size(), 1u);
  // Created after the cache has read dri, so the cached glob still sees one render node while the
  // uncached one below sees two.
  tree.WriteFile("dri/renderD129", "x");
  const auto render = GlobWithTypes(tree.Path("dri/renderD*"), &listings);
  ASSERT_TRUE(render);
  ASSERT_EQ(render->size(), 1u);
  EXPECT_EQ(render->front().path, tree.Path("dri/renderD128"));
  EXPECT_EQ(Glob(tree.Path("dri/renderD*")).value().size(), 2u);
  // A directory that cannot be opened is cached as an empty listing, so it yields no matches
  // rather than an error.
  EXPECT_TRUE(GlobWithTypes(tree.Path("missing/*"), &listings).value().empty());
}

TEST(Glob, ClassesAndEscapes) {
  testsupport::TempTree tree;
  tree.WriteFile("card0", "x");
  tree.WriteFile("card1", "x");
  tree.WriteFile("card*", "x");
  // Inside a class "*" is an ordinary character, so the negation excludes card0 and card*, leaving
  // card1.
  EXPECT_EQ(Glob(tree.Path("card[^0*]")).value(), Paths{tree.Path("card1")});
  // The pattern holds one backslash, which makes the star literal; a bare star would match all
  // three files.
  EXPECT_EQ(Glob(tree.Path("card\\*")).value(), Paths{tree.Path("card*")});
}

TEST(Glob, MalformedPatternIsAnError) {
  // In turn: a class that ends before its first character, a "]" where a first character is
  // required, an escape with nothing after it, and a range whose upper end is missing because "]"
  // cannot serve as one.
  for (const char* pattern : {"/dev/[", "/dev/card[]", "/dev/x\\", "/dev/[a-]"}) {
    const auto got = Glob(pattern);
    ASSERT_FALSE(got) << pattern;
    EXPECT_TRUE(Is(got.error(), ErrBadPattern())) << pattern;
  }
}

// Opening a regular file as a directory fails, and that counts as an empty listing.
TEST(Glob, PathThroughAFileGivesNoMatches) {
  testsupport::TempTree tree;
  tree.WriteFile("plain", "x");
  const auto got = Glob(tree.Path("plain/*"));
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

}  // namespace
}  // namespace vxu::lookup
