/*
 * Tests the host file system against a temporary tree. Results are compared whole, including the
 * error texts and the order of names, because callers see both.
 */
#include "internal/qovxu/filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/testsupport/temp_tree.h"

namespace vxu::qovxu {
namespace {

class DefaultFSTest : public ::testing::Test {
 protected:
  testsupport::TempTree tree_;
  DefaultFS fs_;
};

TEST_F(DefaultFSTest, ReadFileAndStat) {
  const std::string path = tree_.WriteFile("a/file", "contents\n");
  auto content = fs_.ReadFile(path);
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, "contents\n");
  // The trailing slash must not leave the name empty: "a/" is reported as "a".
  auto info = fs_.Stat(tree_.Path("a/"));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->IsDir());
  EXPECT_EQ(info->Name, "a");
  info = fs_.Stat(path);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->IsDir());
  // "contents\n" is eight letters and a newline, so 9 bytes.
  EXPECT_EQ(info->Size, 9);

  const std::string missing = tree_.Path("missing");
  EXPECT_EQ(fs_.ReadFile(missing).error().Text(),
            "open " + missing + ": No such file or directory");
  EXPECT_EQ(fs_.Stat(missing).error().Text(), "stat " + missing + ": No such file or directory");
  EXPECT_EQ(fs_.ReadFile(tree_.Path("a")).error().Text(),
            "read " + tree_.Path("a") + ": Is a directory");
}

// A FIFO under sysfs' place would block a plain reader for ever; it is refused at once.
TEST_F(DefaultFSTest, ReadFileRefusesWhatIsNotARegularFile) {
  const std::string fifo = tree_.Path("fifo");
  // Nobody opens the FIFO for writing, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(fs_.ReadFile(fifo).error().Text(), "read " + fifo + ": not a regular file");
}

TEST_F(DefaultFSTest, GlobOrdersEachDirectoryLexically) {
  // The names a and a-1 tell two orders apart: '-' sorts before '/', so comparing whole paths
  // would put a-1/properties before a/properties, while comparing element by element puts a first.
  for (const auto& name : {"b/properties", "a/properties", "a-1/properties", "c/other"}) {
    tree_.WriteFile(name);
  }
  auto matches = fs_.Glob(tree_.Path("*/properties"));
  ASSERT_TRUE(matches);
  EXPECT_EQ(*matches,
            (std::vector<std::string>{tree_.Path("a/properties"), tree_.Path("a-1/properties"),
                                      tree_.Path("b/properties")}));
  auto none = fs_.Glob(tree_.Path("nothing/*"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // An unclosed bracket is a malformed pattern and fails, unlike the well-formed pattern above
  // that merely matches nothing.
  EXPECT_FALSE(fs_.Glob(tree_.Path("[a")));
}

// What Glob("<dir>/*") matches, names only: hidden names too, "." and ".." never, and nothing for
// what is not a listable directory.
TEST_F(DefaultFSTest, ListNamesTheEntriesLexically) {
  // Read as a pattern, "d[1]" would match "d1" and not this directory, so the test shows that the
  // name is taken literally. "sub" is listed, but its child "x" is not.
  for (const auto& name : {"d[1]/renderD128", "d[1]/card0", "d[1]/.hidden", "d[1]/sub/x"}) {
    tree_.WriteFile(name);
  }
  EXPECT_EQ(fs_.List(tree_.Path("d[1]")),
            (std::vector<std::string>{".hidden", "card0", "renderD128", "sub"}));
  EXPECT_TRUE(fs_.List(tree_.Path("missing")).empty());
  // A regular file has no entries to list and gives an empty result, the same as a missing path.
  EXPECT_TRUE(fs_.List(tree_.Path("d[1]/card0")).empty());
}

}  // namespace
}  // namespace vxu::qovxu
