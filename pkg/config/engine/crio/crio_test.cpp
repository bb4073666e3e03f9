/*
 * Checks the CRI-O engine on small crio.conf texts: what New logs, what AddRuntime takes from
 * runc, and what is left after RemoveRuntime. Results are compared as saved text where layout
 * matters and through the config's getters or tree otherwise. Each test builds its own config
 * through the fixture.
 */
#include "pkg/config/engine/crio/crio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/logger/recorder.h"
#include "pkg/config/engine/testing_files.h"

namespace vxu::engine::crio {
namespace {

using logger::Level;
using testsupport::ReadText;
using testsupport::WriteText;

class EngineCrioTest : public engine::testing::EngineFileTest<&New> {
 protected:
  EngineCrioTest() : EngineFileTest("crio.conf") {}
};

// The copied table keeps runc's key order, with path and type replaced in place and the monitor
// settings carried over.
TEST_F(EngineCrioTest, TheRuncRuntimeIsTheTemplate) {
  auto config = load(R"([crio.runtime]
default_runtime = "runc"

[crio.runtime.runtimes.runc]
runtime_path = "/usr/bin/runc"
runtime_type = "oci"
runtime_root = "/run/runc"
monitor_path = "/usr/libexec/crio/conmon"
monitor_cgroup = "system.slice"
monitor_env = ["PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"]
)");
  ASSERT_TRUE(config);
  // Two lines announce the same load: New logs the first, and LoadTomlFile, which gets the same
  // logger, the second. For a missing file the second is replaced by the notice that an empty
  // config is used.
  EXPECT_EQ(log_->Messages(Level::Info),
            (std::vector<std::string>{"Loading config: " + path_, "Loading config from " + path_,
                                      "Successfully loaded config"}));
  ASSERT_TRUE(config->AddRuntime("zmr", "/usr/bin/vxu-container-runtime", true, {}));
  EXPECT_EQ(config->DefaultRuntime(), "zmr");
  EXPECT_THAT(saved(*config), ::testing::HasSubstr(R"([crio.runtime.runtimes.zmr]
runtime_path = "/usr/bin/vxu-container-runtime"
runtime_type = "oci"
runtime_root = "/run/runc"
monitor_path = "/usr/libexec/crio/conmon"
monitor_cgroup = "system.slice"
monitor_env = ["PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"]
)"));
}

TEST_F(EngineCrioTest, AMissingFileGainsOnlyTheRuntime) {
  auto config = tryOpen(path_);
  ASSERT_TRUE(config);
  EXPECT_EQ(log_->Messages(Level::Info),
            (std::vector<std::string>{"Loading config: " + path_,
                                      "Config file does not exist; using empty config",
                                      "Successfully loaded config"}));
  ASSERT_TRUE((*config)->AddRuntime("zmr", "/rt", false, {}));
  EXPECT_EQ(saved(**config),
            "[crio.runtime.runtimes.zmr]\nruntime_path = \"/rt\"\nruntime_type = \"oci\"\n");

  // zmr was the only content, so pruning its parents empties the tree; Save then reports 0 bytes
  // and the file is gone.
  ASSERT_TRUE((*config)->RemoveRuntime("zmr"));
  auto written = (*config)->Save(path_);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 0);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

// Removing zmr leaves crun as the default. Removing crun clears default_runtime too, and with it
// the last key, so the whole tree collapses.
TEST_F(EngineCrioTest, RemovingRuntimesKeepsTheDefaultOfAnother) {
  auto config = load(R"([crio.runtime]
default_runtime = "crun"
[crio.runtime.runtimes.crun]
runtime_path = "/usr/bin/crun"
[crio.runtime.runtimes.zmr]
runtime_path = "/rt"
)");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->RemoveRuntime("zmr"));
  EXPECT_EQ(saved(*config), R"([crio.runtime]
default_runtime = "crun"

[crio.runtime.runtimes.crun]
runtime_path = "/usr/bin/crun"
)");
  ASSERT_TRUE(config->RemoveRuntime("crun"));
  EXPECT_EQ(config->DefaultRuntime(), "");
  EXPECT_TRUE(config->Tree().empty());
}

// Each dot opens a table level: the last part becomes the key, the parts before it the header
// [crio.runtime].
TEST_F(EngineCrioTest, SetTakesADottedPath) {
  auto config = load("");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->Set("crio.runtime.cdi_spec_dirs", nlohmann::json::array({"/etc/cdi"})));
  EXPECT_EQ(saved(*config), "[crio.runtime]\ncdi_spec_dirs = [\"/etc/cdi\"]\n");
}

// Load errors arrive without the "failed to load config" prefix that containerd puts in front.
TEST_F(EngineCrioTest, FilesThatCannotBeUsed) {
  auto broken = tryLoad("[crio.runtime\n");
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().Text(), ::testing::StartsWith("toml: line 1"));
  EXPECT_EQ(tryOpen(dir_.Root()).error().Text(), "config file is a directory");

  // This is valid TOML and loads; only AddRuntime finds a string where the runtime's table should
  // be, and its error names the full path.
  auto config = load("[crio.runtime.runtimes]\nzmr = \"/rt\"\n");
  ASSERT_TRUE(config);
  auto added = config->AddRuntime("zmr", "/rt", false, {});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().Text(), "\"crio.runtime.runtimes.zmr\" is not a table");
}

}  // namespace
}  // namespace vxu::engine::crio
