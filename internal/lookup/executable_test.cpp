/*
 * Checks the order of the directories searched for programs and which file a lookup picks from
 * them. Since the code under test reads PATH from the environment, each test that depends on it
 * sets its own value through a scoped guard, and the lookup tests use temporary trees with chosen
 * file modes.
 */
#include "internal/lookup/executable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "internal/testsupport/temp_tree.h"

namespace vxu::lookup {
namespace {

using Paths = std::vector<std::string>;

// Sets PATH for one test and puts the old value back.
class ScopedPath {
 public:
  explicit ScopedPath(const char* value) {
    // The value is copied into a string because the setenv or unsetenv below may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv("PATH"))
      old_ = old;
    if (value == nullptr) {
      ::unsetenv("PATH");
    } else {
      ::setenv("PATH", value, 1);
    }
  }
  ~ScopedPath() {
    if (old_)
      ::setenv("PATH", old_->c_str(), 1);
  }

 private:
  std::optional<std::string> old_;
};

TEST(GetPaths, PathThenMissingStandardDirectories) {
  ScopedPath path("/usr/bin:/opt/x");
  EXPECT_EQ(GetPaths(""), (Paths{"/usr/bin", "/opt/x", "/usr/local/sbin", "/usr/local/bin",
                                 "/usr/sbin", "/sbin", "/bin"}));
  EXPECT_EQ(GetPaths("/"), GetPaths(""));
}

TEST(GetPaths, UnsetPathAndEmptyPieces) {
  {
    ScopedPath path(nullptr);
    EXPECT_EQ(GetPaths("").size(), 6u);
  }
  ScopedPath path("/a::/bin");
  // The empty piece between the colons is kept as an entry of its own, and "/bin" is not added
  // again: three pieces plus five standard directories.
  EXPECT_EQ(GetPaths(""), (Paths{"/a", "", "/bin", "/usr/local/sbin", "/usr/local/bin", "/usr/sbin",
                                 "/usr/bin", "/sbin"}));
}

TEST(GetPaths, ForARootTheRootedCopiesComeFirst) {
  ScopedPath path("/opt/x");
  const Paths got = GetPaths("/run/drv");
  // "/opt/x" and the six standard directories make seven; the rooted copies fill indexes 0 to 6
  // and the unchanged ones 7 to 13.
  ASSERT_EQ(got.size(), 14u);
  EXPECT_EQ(got[0], "/run/drv/opt/x");
  EXPECT_EQ(got[6], "/run/drv/bin");
  EXPECT_EQ(got[7], "/opt/x");
}

TEST(ExecutableLocator, SearchesExtraPathsFirstAndReturnsOneHit) {
  testsupport::TempTree tree;
  tree.WriteFile("first/tool", "x", 0755);
  tree.WriteFile("second/tool", "x", 0755);
  tree.WriteFile("plain/tool", "x", 0644);
  ScopedPath path((tree.Path("second") + ":" + tree.Path("first")).c_str());
  const auto tools = NewExecutableLocator(nullptr, "", {tree.Path("plain")});
  // The "plain" directory is searched first, but its tool has mode 0644 and is rejected. PATH then
  // names "second" before "first", so that one wins although both are executable.
  EXPECT_EQ(tools->Locate("tool").value(), Paths{tree.Path("second/tool")});
  EXPECT_EQ(dynamic_cast<const FileLocator&>(*tools).Prefixes().front(), tree.Path("plain"));
}

TEST(ExecutableLocator, NameWithSlashIsCheckedNotSearched) {
  testsupport::TempTree tree;
  tree.WriteFile("bin/tool", "x", 0755);
  tree.WriteFile("bin/data", "x", 0644);
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(tree.Root());
  ScopedPath path(tree.Path("bin").c_str());
  const auto tools = NewExecutableLocator(nullptr, tree.Path("elsewhere"));
  const auto relative = tools->Locate("bin/tool");
  const auto plain = tools->Locate("./bin/data");
  // The working directory belongs to the whole process, so it is restored before the checks, where
  // a failed ASSERT would leave the function early.
  std::filesystem::current_path(previous);
  EXPECT_EQ(relative.value(), Paths{"bin/tool"});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().Text(),
            "absolute path ./bin/data is not an executable file: specified "
            "file './bin/data' is not executable");
}

}  // namespace
}  // namespace vxu::lookup
