/*
 * Runs the create-symlinks hook on real directories in a temporary tree, then compares the links
 * found on disk and the messages recorded at each log level. The hook is handed the path of a
 * state file, which leads to the bundle and, through its config.json, to the container root. The
 * lexical path functions are checked separately at the end, without touching the file system.
 */
#include "internal/cdihook/create_symlinks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/cdihook/testing_bundle.h"
#include "internal/logger/recorder.h"

namespace vxu::cdihook {
namespace {

namespace fs = std::filesystem;
using logger::Level;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestBundle;

// Reads the link itself without following it, so a dangling target is fine. A failure comes back
// as text, which makes a failed comparison show the reason instead of throwing.
std::string linkText(const fs::path& path) {
  std::error_code failed;
  const auto text = fs::read_symlink(path, failed);
  return failed ? "<no link: " + failed.message() + ">" : text.string();
}

TEST(CreateSymlinks, MakesLinksUnderTheRootWithTheTextAsGiven) {
  TestBundle bundle;
  const fs::path root = bundle.Root();
  fs::create_directories(root / "usr/lib/old/content");
  logger::Recorder log;
  // The third entry names the same place as the first with another target, and the last two split
  // at "::" into one and three parts instead of two.
  auto result = RunCreateSymlinks({"",
                                   {"/usr/local/tarvex::/opt/tarvex", "../lib::/usr/lib/old",
                                    "/x::/opt/tarvex", "no-separator", "a::b::c"},
                                   bundle.StateFile()},
                                  log);
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(linkText(root / "opt/tarvex"), "/usr/local/tarvex");
  EXPECT_EQ(linkText(root / "usr/lib/old"), "../lib") << "a directory is replaced by the link";
  // ElementsAre fixes both order and count: the removal is logged after its "Symlinking" line, and
  // the repeated link adds no line at this level.
  EXPECT_THAT(
      log.Messages(Level::Info),
      ElementsAre(fmt::format("Symlinking {}/opt/tarvex to /usr/local/tarvex", root.string()),
                  fmt::format("Symlinking {}/usr/lib/old to ../lib", root.string()),
                  fmt::format("remove dir {}/usr/lib/old", root.string())));
  // The first link wins: /opt/tarvex keeps its text although the later entry asked for /x.
  EXPECT_THAT(log.Messages(Level::Debug),
              ElementsAre(fmt::format("Link {}/opt/tarvex already created", root.string())));
  EXPECT_THAT(log.Messages(Level::Warn), ElementsAre("Invalid link specification no-separator",
                                                     "Invalid link specification a::b::c"));
}

TEST(CreateSymlinks, LinksOutOfTheRootAreResolvedInsideIt) {
  TestBundle bundle;
  const fs::path root = bundle.Root();
  const fs::path outside = bundle.Outside();
  // "opt" leads to the host directory "outside" if followed on the host, absolutely or by "..";
  // "lib" is a link, replaced by the new link, whose target must survive.
  fs::create_directory_symlink(outside, root / "opt");
  // Taken from bundle/rootfs, the two steps up reach the tree's top and so the host's "outside".
  // Resolved inside the root they stop at the root, which gives rootfs/outside.
  fs::create_directory_symlink("../../outside", root / "srv");
  fs::create_directories(outside / "keep");
  fs::create_directory_symlink(outside / "keep", root / "lib");
  logger::Recorder log;
  auto result =
      RunCreateSymlinks({"",
                         {"/usr/local/tarvex::/opt/tarvex", "/usr/local/tarvex::/srv/tarvex",
                          "/usr/lib64::/lib", "/a::/../../../escape", "/b::relative/link"},
                         bundle.StateFile()},
                        log);
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  // The absolute target of "opt" is reapplied below the root, so the missing directories of that
  // whole path are created there.
  EXPECT_EQ(linkText(root / outside.relative_path() / "tarvex"), "/usr/local/tarvex");
  EXPECT_EQ(linkText(root / "outside/tarvex"), "/usr/local/tarvex");
  // Parents of a link are followed, but its last component is not: "lib" itself is replaced.
  EXPECT_EQ(linkText(root / "lib"), "/usr/lib64");
  EXPECT_EQ(linkText(root / "escape"), "/a");
  EXPECT_EQ(linkText(root / "relative/link"), "/b");
  EXPECT_TRUE(fs::is_directory(outside / "keep"));
  // The one entry is "keep", made above.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1)
      << "nothing may appear in the host directory";
  EXPECT_FALSE(fs::exists(bundle.Dir() / "escape"));
  // Climbing above the root or giving a relative place is no reason for a warning; both are
  // resolved from the root.
  EXPECT_THAT(log.Messages(Level::Warn), ElementsAre());
}

TEST(CreateSymlinks, TheHostRootIsReplacedByTheContainerRoot) {
  TestBundle bundle;
  const fs::path root = bundle.Root();
  logger::Recorder log;
  auto result = RunCreateSymlinks(
      {"/host", {"/host/lib/x::/host/opt/x", "/etc/y::/etc/y"}, bundle.StateFile()}, log);
  ASSERT_TRUE(result.has_value());
  // The host root is taken off the link's place only; the text on disk keeps its /host prefix,
  // while the logged target is shown without it.
  EXPECT_EQ(linkText(root / "opt/x"), "/host/lib/x");
  EXPECT_EQ(linkText(root / "etc/y"), "/etc/y") << "outside the host root is still inside the root";
  EXPECT_THAT(log.Messages(Level::Info),
              Contains(fmt::format("Symlinking {}/opt/x to /lib/x", root.string())));

  // No relative path leads from the relative "host" to the absolute /l, so this link is skipped
  // with a warning and the run still succeeds.
  auto relativeHostRoot = RunCreateSymlinks({"host", {"/t::/l"}, bundle.StateFile()}, log);
  ASSERT_TRUE(relativeHostRoot.has_value());
  EXPECT_THAT(log.Messages(Level::Warn),
              Contains(fmt::format("Failed to resolve path for link /l relative to {}: Rel: can't "
                                   "make /l relative to host",
                                   root.string())));
}

TEST(CreateSymlinks, FailsOnlyWithoutAContainerState) {
  logger::Recorder log;
  auto result = RunCreateSymlinks({"", {"/a::/b"}, "/nonexistent/state.json"}, log);
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error().Text(), HasSubstr("failed to load container state: "));
}

// An empty current root counts as "/". A path outside the current root is not refused: /a/c/../d
// is /a/d, which is ../d from /a/b, and /r/../d gives /d. The result can therefore lie outside the
// new root, and callers must confine it themselves.
TEST(ChangeRoot, MovesAbsolutePathsLexically) {
  const struct {
    const char* current;
    const char* next;
    const char* path;
    const char* want;
  } cases[] = {
      {"", "/root", "/opt/x", "/root/opt/x"},
      {"/host", "/", "/host/lib/x", "/lib/x"},
      {"/host", "/r", "/etc/x", "/etc/x"},
      {"", "/r", "relative", "relative"},
      {"", "/r", "", ""},
      {"/host/", "/r", "/host", "/r"},
      {"/a/b", "/r", "/a/c/../d", "/d"},
  };
  for (const auto& c : cases) {
    auto moved = ChangeRoot(c.current, c.next, c.path);
    ASSERT_TRUE(moved.has_value()) << c.path;
    EXPECT_EQ(*moved, c.want) << c.current << " " << c.next << " " << c.path;
  }
  EXPECT_EQ(RelativePath("/a/b", "/a/c/d").value(), "../c/d");
  EXPECT_EQ(RelativePath("/a", "/a").value(), ".");
  // There is no answer when only one path is absolute, or when the base climbs through ".." out of
  // a directory whose name is unknown.
  EXPECT_FALSE(RelativePath("a", "/b").has_value());
  EXPECT_FALSE(RelativePath("../a", "b").has_value());
}

}  // namespace
}  // namespace vxu::cdihook
