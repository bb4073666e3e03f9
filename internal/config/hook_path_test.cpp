/*
 * Checks the three outcomes of the path choice: an absolute path taken as given, a name found on
 * PATH, and the fallback. Each test reads the recorder's messages as well as the result, since the
 * log tells a found path from a fallback.
 */
#include "internal/config/hook_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/config/testing_env.h"
#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::config {
namespace {

using logger::Level;
using ::testing::Contains;

TEST(ResolveZMRCDIHookPath, AbsolutePathIsUsedWithoutSearching) {
  const auto log = std::make_shared<logger::Recorder>();
  EXPECT_EQ(ResolveZMRCDIHookPath(log, "/opt/bin/vxu-ctk"), "/opt/bin/vxu-ctk");
  // Compares the whole list, so a search would fail the test through its additional debug
  // messages.
  EXPECT_EQ(log->Messages(Level::Debug),
            (std::vector<std::string>{
                "Using specified ZMR Container Toolkit CLI path /opt/bin/vxu-ctk"}));
  EXPECT_EQ(ResolveZMRCDIHookPath(log, "/opt/hook"), "/opt/hook");
  // The recorder still holds the message of the first call, hence Contains.
  EXPECT_THAT(log->Messages(Level::Debug),
              Contains("Using specified ZMR CDI Hook CLI path /opt/hook"));
}

TEST(ResolveZMRCDIHookPath, NamesAreSearchedOnThePath) {
  testsupport::TempTree tree;
  const std::string ctk = tree.WriteFile("bin/vxu-ctk", "x", 0755);
  const std::string hook = tree.WriteFile("bin/vxu-cdi-hook", "x", 0755);
  // PATH names only the temporary directory, so the programs written above are the ones expected.
  testing::ScopedEnv path("PATH", tree.Path("bin"));
  const auto log = std::make_shared<logger::Recorder>();

  EXPECT_EQ(ResolveZMRCDIHookPath(log, "vxu-ctk"), ctk);
  EXPECT_THAT(log->Messages(Level::Debug),
              Contains(fmt::format("Found vxu-ctk candidates: [{}]", ctk)));
  // An empty path looks for the hook program under its own name.
  EXPECT_EQ(ResolveZMRCDIHookPath(log, ""), hook);
  EXPECT_THAT(log->Messages(Level::Debug), Contains("Locating ZMR CDI Hook CLI as vxu-cdi-hook"));
  EXPECT_THAT(log->Messages(Level::Debug),
              Contains(fmt::format("Using ZMR CDI Hook CLI path {}", hook)));
}

TEST(ResolveZMRCDIHookPath, FallbackWhenNothingIsFound) {
  testsupport::TempTree tree;
  testing::ScopedEnv path("PATH", tree.MakeDir("empty"));
  const auto log = std::make_shared<logger::Recorder>();
  // The last element selects the CLI and its fallback, while the absent directory before it makes
  // the lookup fail.
  const std::string name = "vxu-ctk-test-absent/vxu-ctk";
  EXPECT_EQ(ResolveZMRCDIHookPath(log, name), "/usr/bin/vxu-ctk");
  ASSERT_EQ(log->Messages(Level::Warn).size(), 1u);
  EXPECT_THAT(log->Messages(Level::Warn)[0],
              ::testing::StartsWith(fmt::format("Failed to locate {}: ", name)));
  // Depends on the host, so it runs only where the fallback file itself is absent.
  if (!std::filesystem::exists("/usr/bin/vxu-ctk")) {
    EXPECT_EQ(ResolveZMRCDIHookPath(log, "vxu-ctk"), "/usr/bin/vxu-ctk");
    // Warnings add up in the shared recorder: one from the first call and one from this.
    EXPECT_EQ(log->Messages(Level::Warn).size(), 2u);
  }
}

}  // namespace
}  // namespace vxu::config
