/*
 * Writes small cache files into a temporary root, opens them with New and checks which files List
 * and Lookup return, what is logged and which error a damaged file gives. A test places libraries
 * and links, writes the cache and then opens it, because New reads the cache at once while links
 * are followed at look-up. The last test compares the host's own cache with ldconfig's listing
 * instead.
 */
#include "internal/ldcache/ldcache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "internal/ldcache/testing_cache.h"
#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::ldcache {
namespace {

namespace fs = std::filesystem;
using testing::CacheFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Put32;

// A root file system with an /etc directory; paths are given as absolute paths inside it.
class LDCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { tree.MakeDir("etc"); }

  void writeCache(const std::string& bytes) const { tree.WriteFile("etc/ld.so.cache", bytes); }
  void file(const std::string& path) const { tree.WriteFile(path.substr(1), "elf"); }
  // The target is stored as given. An absolute one such as /opt/real/libbar.so would lead the
  // kernel to the host's directory, so the cache has to read links itself and continue below the
  // root.
  void link(const std::string& path, const std::string& target) const {
    tree.Symlink(path.substr(1), target);
  }
  std::string rooted(const std::string& path) const { return tree.Path(path.substr(1)); }
  Result<std::shared_ptr<const LDCache>> open() const { return New(log, tree.Root()); }

  testsupport::TempTree tree;
  std::shared_ptr<logger::Recorder> log = std::make_shared<logger::Recorder>();
};

TEST_F(LDCacheTest, LookupSplitsWordSizesAndReadsHeader) {
  file("/usr/lib32/libfoo.so.1");
  file("/usr/lib64/libfoo.so.1");
  file("/usr/lib64/libfoobar.so.2");
  file("/usr/lib64/libother.so.1");
  writeCache(CacheFile()
                 .Add(0x0003, "libfoo.so.1", "/usr/lib32/libfoo.so.1")
                 .Add(0x0303, "libfoo.so.1", "/usr/lib64/libfoo.so.1")
                 .Add(0x0303, "libfoobar.so.2", "/usr/lib64/libfoobar.so.2")
                 .Add(0x0303, "libother.so.1", "/usr/lib64/libother.so.1")
                 .Bytes());
  auto cache = open();
  ASSERT_TRUE(cache) << cache.error().Text();

  // Names match by prefix: "libfoo.so" takes both "libfoo.so.1" entries but not "libfoobar.so.2",
  // while the shorter "libfoo" below takes that one too, in cache order.
  const auto found = (*cache)->Lookup({"libfoo.so"});
  EXPECT_THAT(found.lib32, ElementsAre(rooted("/usr/lib32/libfoo.so.1")));
  EXPECT_THAT(found.lib64, ElementsAre(rooted("/usr/lib64/libfoo.so.1")));
  EXPECT_THAT((*cache)->Lookup({"libfoo"}).lib64,
              ElementsAre(rooted("/usr/lib64/libfoo.so.1"), rooted("/usr/lib64/libfoobar.so.2")));
  EXPECT_TRUE(log->Has(logger::Level::Debug, "Looking up [libfoo.so] in cache"));

  EXPECT_EQ((*cache)->Magic(), "glibc-ld.so.cache");
  EXPECT_EQ((*cache)->Version(), "1.1");
}

TEST_F(LDCacheTest, SkipsUnsupportedTypesArchitecturesAndBadTexts) {
  // Every non-empty path in this cache exists on disk, so an entry absent from the results was
  // refused for its flags or texts, not for a missing file.
  for (const char* name : {"i386", "x32", "x8664", "ppc64", "arm64", "libc5", "nul"}) {
    file(std::string("/lib/") + name);
  }
  std::string bytes = CacheFile()
                          .Add(0x0001, "i386", "/lib/i386")
                          .Add(0x0803, "x32", "/lib/x32")
                          .Add(0x0303, "x8664", "/lib/x8664")
                          .Add(0x0503, "ppc64", "/lib/ppc64")
                          .Add(0x0a03, "arm64", "/lib/arm64")
                          .Add(0x0002, "libc5", "/lib/libc5")
                          .Add(0x0303, "", "/lib/nul")
                          .Add(0x0303, "novalue", "")
                          .Bytes();
  writeCache(bytes);
  auto cache = open();
  ASSERT_TRUE(cache) << cache.error().Text();

  const auto all = (*cache)->List();
  // Flags 0x0001 and 0x0803 give 32-bit files, 0x0303 and 0x0503 64-bit ones; 0x0a03 and 0x0002
  // appear in neither list.
  EXPECT_THAT(all.lib32, ElementsAre(rooted("/lib/i386"), rooted("/lib/x32")));
  EXPECT_THAT(all.lib64, ElementsAre(rooted("/lib/x8664"), rooted("/lib/ppc64")));
  EXPECT_TRUE(log->Has(logger::Level::Debug, "Skipping invalid lib"));
  EXPECT_TRUE(log->Has(logger::Level::Debug, "Skipping invalid value for lib novalue"));
}

TEST_F(LDCacheTest, OutOfRangeOffsetsAndUnterminatedTextsAreSkipped) {
  file("/lib/good");
  file("/lib/last");
  CacheFile cache;
  // Entries with explicit offsets add nothing to the string table, so entries 3 and 4 can be
  // filled in later without changing the size measured below.
  cache.Add(0x0303, "good", "/lib/good")
      .AddOffsets(0x0303, 0xfffffff0, 0)
      .AddOffsets(0x0303, 0, 0x7fffffff)
      .AddOffsets(0x0303, 0, 0)
      .AddOffsets(0x0303, 0, 0)
      .Add(0x0303, "last", "/lib/last");
  // The strings follow the 48-byte header and six 24-byte entries, so "good" starts at 48 + 144 =
  // 192. The four texts take 5 + 10 + 5 + 10 bytes, which makes the size 222.
  const uint32_t goodName = 48 + 6 * 24;
  const auto size = static_cast<uint32_t>(cache.Bytes().size());
  // Without its final NUL the last path runs to the end of the file, and so does a name that
  // starts inside it; an offset equal to the length has no text at all.
  cache.SetOffsets(3, size - 4, goodName);
  cache.SetOffsets(4, goodName, size - 1);
  std::string bytes = cache.Bytes();
  // This leaves 221 bytes: the name at 218 reads "ast" with no NUL behind it, and the value offset
  // 221 is now the length itself.
  bytes.pop_back();
  writeCache(bytes);

  auto opened = open();
  ASSERT_TRUE(opened) << opened.error().Text();
  const auto all = (*opened)->List();
  EXPECT_THAT(all.lib64, ElementsAre(rooted("/lib/good")));
  EXPECT_THAT(all.lib32, IsEmpty());
  EXPECT_TRUE(log->Has(logger::Level::Debug, "Skipping invalid lib"));
  EXPECT_TRUE(log->Has(logger::Level::Debug, "Skipping invalid value for lib last"));
  EXPECT_TRUE(log->Has(logger::Level::Debug, "Skipping invalid value for lib good"))
      << "an offset at the very end is an empty text";
}

TEST_F(LDCacheTest, LinksResolveInsideRootOnceEach) {
  file("/usr/lib64/libfoo.so.1.2.3");
  link("/usr/lib64/libfoo.so.1", "libfoo.so.1.2.3");
  file("/opt/real/libbar.so");
  link("/usr/lib64/libbar.so.1", "/opt/real/libbar.so");
  link("/usr/lib/libbar.so.1", "../lib64/libbar.so.1");
  writeCache(CacheFile()
                 .Add(0x0303, "libfoo.so.1", "/usr/lib64/libfoo.so.1")
                 .Add(0x0303, "libbar.so.1", "/usr/lib64/libbar.so.1")
                 .Add(0x0003, "libbar.so.1", "/usr/lib/libbar.so.1")
                 .Bytes());
  auto cache = open();
  ASSERT_TRUE(cache) << cache.error().Text();

  const auto all = (*cache)->List();
  EXPECT_THAT(all.lib64,
              ElementsAre(rooted("/usr/lib64/libfoo.so.1.2.3"), rooted("/opt/real/libbar.so")));
  // The 32-bit entry leads through ../lib64/libbar.so.1 to /opt/real/libbar.so, which the 64-bit
  // entry before it already returned. Duplicates are dropped across both word sizes, not within
  // each list.
  EXPECT_THAT(all.lib32, IsEmpty()) << "a file reached twice is returned for its first entry";
}

TEST_F(LDCacheTest, LinkCyclesAndMissingFilesAreSkipped) {
  // a.so and b.so point to each other and self.so to itself, so following them never reaches a
  // file. Resolving must end with an error, and that error must not keep ok.so from being
  // returned.
  link("/lib/a.so", "b.so");
  link("/lib/b.so", "/lib/a.so");
  link("/lib/self.so", "/lib/self.so");
  file("/lib/ok.so");
  writeCache(CacheFile()
                 .Add(0x0303, "a.so", "/lib/a.so")
                 .Add(0x0303, "self.so", "/lib/self.so")
                 .Add(0x0303, "gone.so", "/lib/gone.so")
                 .Add(0x0303, "ok.so", "/lib/ok.so")
                 .Bytes());
  auto cache = open();
  ASSERT_TRUE(cache) << cache.error().Text();
  EXPECT_THAT((*cache)->List().lib64, ElementsAre(rooted("/lib/ok.so")));
  EXPECT_TRUE(log->Has(logger::Level::Debug,
                       "Could not resolve entry: failed to resolve symlink: too many levels of "
                       "symbolic links"));
}

TEST_F(LDCacheTest, DotDotInCachePathsAndLinksStaysInsideRoot) {
  file("/lib/inside.so");
  // Six ".." from /lib climb higher than the root is deep. Beyond the root they must have no
  // effect, as in a chroot, or the path would leave the temporary tree. Both entries then name one
  // file, returned once.
  link("/lib/up.so", "../../../../../../lib/inside.so");
  writeCache(CacheFile()
                 .Add(0x0303, "up.so", "/lib/up.so")
                 .Add(0x0303, "dots.so", "/../../../lib/inside.so")
                 .Bytes());
  auto cache = open();
  ASSERT_TRUE(cache) << cache.error().Text();
  EXPECT_THAT((*cache)->List().lib64, ElementsAre(rooted("/lib/inside.so")));
}

TEST_F(LDCacheTest, OldAndNewFormatCountsOffsetsFromNewHeader) {
  file("/lib/libnew.so.1");
  // The old part takes 16 + 12 * n bytes, padded to a multiple of 8: n = 1 gives 28, padded to 32,
  // and n = 5 gives 76, padded to 80, while 0 and 2 need no padding. Both the search for the new
  // header and the string offsets depend on this.
  for (uint32_t oldEntries : {0u, 1u, 2u, 5u}) {
    writeCache(
        CacheFile().WithOldPart(oldEntries).Add(0x0303, "libnew.so.1", "/lib/libnew.so.1").Bytes());
    auto cache = open();
    ASSERT_TRUE(cache) << oldEntries << ": " << cache.error().Text();
    EXPECT_THAT((*cache)->Lookup({"libnew"}).lib64, ElementsAre(rooted("/lib/libnew.so.1")))
        << oldEntries;
  }
}

TEST_F(LDCacheTest, MalformedFilesFailWithoutCrashing) {
  const std::string valid = CacheFile().Add(0x0303, "liba.so", "/lib/liba.so").Bytes();
  // After the old header, its one entry and the strings, the 40 filler bytes leave room for a
  // whole new header, so the refusal comes from the absent magic and not from the length.
  std::string oldOnly = "ld.so-1.7.0";
  oldOnly.push_back('\0');
  Put32(oldOnly, 1);
  oldOnly.append(12, '\0');
  oldOnly += std::string("liba.so\0/lib/liba.so\0", 21) + std::string(40, 'x');
  std::string oldPastEnd = "ld.so-1.7.0";
  oldPastEnd.push_back('\0');
  // This many 12-byte entries need about 51 GB. In 32-bit arithmetic the product would wrap to
  // 0xfffffff4 and, with the 16 bytes before it, to offset 4, back inside the file.
  Put32(oldPastEnd, 0xffffffff);
  oldPastEnd.append(40, '\0');
  std::string wrongVersion = valid;
  wrongVersion.replace(17, 3, "1.0");

  // A magic or version that does not fit gives ErrInvalidCache; a file shorter than it announces
  // gives ErrUnexpectedEOF. Sixteen bytes are one short of the 17-character magic and so invalid,
  // whereas 30 bytes hold magic and version but not the full 48-byte header.
  const struct {
    std::string name;
    std::string bytes;
    const Error& want;
  } cases[] = {
      {"empty", "", ErrInvalidCache},
      {"sixteen bytes", valid.substr(0, 16), ErrInvalidCache},
      {"old format only", oldOnly, ErrInvalidCache},
      {"wrong version", wrongVersion, ErrInvalidCache},
      {"not a cache", std::string(100, 'z'), ErrInvalidCache},
      {"truncated header", valid.substr(0, 30), ErrUnexpectedEOF},
      {"old part past the end", oldPastEnd, ErrUnexpectedEOF},
      {"entry cut short", valid.substr(0, 48 + 10), ErrUnexpectedEOF},
      {"count past the end", CacheFile().WithCount(1000).Add(0x0303, "a", "/a").Bytes(),
       ErrUnexpectedEOF},
      {"largest count", CacheFile().WithCount(0xffffffff).Bytes(), ErrUnexpectedEOF},
  };
  for (const auto& c : cases) {
    writeCache(c.bytes);
    auto cache = open();
    ASSERT_FALSE(cache) << c.name;
    EXPECT_TRUE(Is(cache.error(), c.want)) << c.name << ": " << cache.error().Text();
  }
}

TEST_F(LDCacheTest, MissingFileGivesEmptyCache) {
  auto cache = open();
  ASSERT_TRUE(cache) << cache.error().Text();
  const std::string path = rooted("/etc/ld.so.cache");
  EXPECT_TRUE(log->Has(logger::Level::Warn,
                       "Could not find ld.so.cache at " + path + "; creating empty cache"));
  const auto found = (*cache)->Lookup({"libc.so"});
  EXPECT_THAT(found.lib32, IsEmpty());
  EXPECT_THAT(found.lib64, IsEmpty());
  EXPECT_TRUE(
      log->Has(logger::Level::Debug, "Calling Lookup([libc.so]) on empty ldcache: " + path));
}

TEST_F(LDCacheTest, UnreadableFileIsAnError) {
  // A directory in the file's place cannot be read as a cache even by root, whom permission bits
  // would not stop. The failure must stay distinct from that of a malformed file.
  tree.MakeDir("etc/ld.so.cache");
  auto cache = open();
  ASSERT_FALSE(cache);
  EXPECT_FALSE(Is(cache.error(), ErrInvalidCache)) << cache.error().Text();
}

// The machine's own cache must give the files that ldconfig lists for 64-bit libraries.
TEST(HostLDCache, AgreesWithLdconfigOn64BitLibraries) {
  if (!fs::exists("/etc/ld.so.cache"))
    GTEST_SKIP() << "no /etc/ld.so.cache on this machine";
  FILE* pipe = ::popen("ldconfig -p 2>/dev/null || /sbin/ldconfig -p", "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    listing.append(buffer, n);
  ::pclose(pipe);

  std::set<std::string> want;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // A listing line looks like "libc.so.6 (libc6,x86-64) => /lib64/libc.so.6"; the path starts
    // after the four characters of the arrow and its blanks.
    const auto arrow = line.find(" => ");
    if (arrow == std::string::npos || line.find("x86-64") == std::string::npos)
      continue;
    // Listed paths whose file is gone are left out, as List leaves them out, and the set folds
    // several names of one file.
    std::error_code ec;
    const auto real = fs::canonical(line.substr(arrow + 4), ec);
    if (!ec)
      want.insert(real.string());
  }
  if (want.empty())
    GTEST_SKIP() << "ldconfig lists no 64-bit x86 libraries";

  auto cache = New(std::make_shared<logger::Recorder>(), "/");
  ASSERT_TRUE(cache) << cache.error().Text();
  // The cache's paths are resolved in their last element only; directories such as a merged
  // /lib stay as the cache names them, so both sides are compared as canonical files.
  std::set<std::string> got;
  for (const auto& path : (*cache)->List().lib64) {
    EXPECT_FALSE(fs::is_symlink(path)) << path;
    got.insert(fs::canonical(path).string());
  }
  EXPECT_EQ(got, want);
  EXPECT_GT(got.size(), 10u);
}

}  // namespace
}  // namespace vxu::ldcache
