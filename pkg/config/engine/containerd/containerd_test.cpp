/*
 * Runs the containerd configuration through its package's `New`, from TOML text on disk to the
 * text written back. The tests load a file through the fixture, change it with `AddRuntime`,
 * `RemoveRuntime` or `Set`, then compare the saved text, whole where defaults and placement matter
 * and by substring where one table does. Both layouts are covered, as are the error texts for
 * files and overrides that do not fit. The fixture gives each test its own directory and logger,
 * while the cases looped over inside one test write the same file in turn.
 */
#include "pkg/config/engine/containerd/containerd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/logger/recorder.h"
#include "pkg/config/engine/files_test.h"

namespace vxu::engine::containerd {
namespace {

using testsupport::ReadText;
using testsupport::WriteText;

class EngineContainerdTest : public engine::testing::EngineFileTest<&New> {
 protected:
  EngineContainerdTest() : EngineFileTest("config.toml") {}
};

TEST_F(EngineContainerdTest, AMissingFileBecomesAVersion2File) {
  // The file is never written first, so this takes the missing-file path and has to end in version
  // 2, not in the version 1 of a file that lacks the key.
  auto config = tryOpen(path_);
  ASSERT_TRUE(config);
  ASSERT_TRUE((*config)->AddRuntime("zmr", "/usr/bin/vxu-container-runtime", true, {}));
  EXPECT_EQ((*config)->DefaultRuntime(), "zmr");
  // The first `*` unwraps the `Result`, the second the shared pointer. With no runc table to copy,
  // the runtime gets four default keys, and the executable goes only into options.BinaryName.
  EXPECT_EQ(saved(**config), R"(version = 2

[plugins."io.containerd.grpc.v1.cri".containerd]
default_runtime_name = "zmr"

[plugins."io.containerd.grpc.v1.cri".containerd.runtimes.zmr]
privileged_without_host_devices = false
runtime_engine = ""
runtime_root = ""
runtime_type = "io.containerd.runc.v2"

[plugins."io.containerd.grpc.v1.cri".containerd.runtimes.zmr.options]
BinaryName = "/usr/bin/vxu-container-runtime"
)");
}

TEST_F(EngineContainerdTest, AFileWithoutVersionIsVersion1) {
  // The file exists but has no "version", so the version 1 table "cri" is used and `version = 1`
  // is written on saving.
  auto config = load("[plugins.cri]\nstream_server_port = \"10010\"\n");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->AddRuntime("zmr", "/usr/bin/vxu-container-runtime", false, {}));
  ASSERT_TRUE(config->Set("enable_cdi", true));
  // Two things differ from version 2: `Set` puts enable_cdi under plugins.cri.containerd instead
  // of directly in the plugin table, and the executable appears twice, as BinaryName and as
  // Runtime. No default_runtime_name is written, because `setAsDefault` was false.
  EXPECT_EQ(saved(*config), R"(version = 1

[plugins.cri]
stream_server_port = "10010"

[plugins.cri.containerd]
enable_cdi = true

[plugins.cri.containerd.runtimes.zmr]
privileged_without_host_devices = false
runtime_engine = ""
runtime_root = ""
runtime_type = "io.containerd.runc.v2"

[plugins.cri.containerd.runtimes.zmr.options]
BinaryName = "/usr/bin/vxu-container-runtime"
Runtime = "/usr/bin/vxu-container-runtime"
)");
}

TEST_F(EngineContainerdTest, TheRuncRuntimeIsTheTemplateAndOverridesMergeIntoIt) {
  // The runc table differs from the built-in defaults in its runtime_type (v1, not v2) and has an
  // extra Root key, so the copy can be told from a runtime made from scratch.
  auto config = load(R"(version = 2
[plugins."io.containerd.grpc.v1.cri".containerd.runtimes.runc]
runtime_type = "io.containerd.runc.v1"
[plugins."io.containerd.grpc.v1.cri".containerd.runtimes.runc.options]
BinaryName = "/usr/sbin/runc"
SystemdCgroup = false
Root = "/run/runc"
)");
  ASSERT_TRUE(config);
  // Only SystemdCgroup is overridden, inside a nested table. A merge that replaced "options" as a
  // whole would lose Root and BinaryName.
  const auto overrides =
      std::vector{nlohmann::json::parse(R"({"options": {"SystemdCgroup": true}})")};
  ASSERT_TRUE(config->AddRuntime("zmr", "/usr/bin/vxu-container-runtime", false, overrides));
  const std::string text = saved(*config);
  // The runtime_type stays v1 from runc, BinaryName becomes the new path, SystemdCgroup turns from
  // false to true, and Root is carried over. The keys also keep runc's order rather than being
  // sorted.
  EXPECT_THAT(text,
              ::testing::HasSubstr(R"([plugins."io.containerd.grpc.v1.cri".containerd.runtimes.zmr]
runtime_type = "io.containerd.runc.v1"

[plugins."io.containerd.grpc.v1.cri".containerd.runtimes.zmr.options]
BinaryName = "/usr/bin/vxu-container-runtime"
SystemdCgroup = true
Root = "/run/runc"
)"));
  // The template has to be copied deeply: a shared options table would put the new path and
  // SystemdCgroup = true into runc too.
  EXPECT_THAT(text, ::testing::HasSubstr("BinaryName = \"/usr/sbin/runc\"\nSystemdCgroup = false\n"
                                         "Root = \"/run/runc\"\n"))
      << "runc itself is unchanged";
}

TEST_F(EngineContainerdTest, OverridesThatCannotApply) {
  struct Case {
    const char* override;
    const char* error;
  };
  // The cases fail at different stages: a null deep in the override cannot be turned into TOML, a
  // table cannot merge into the string that runtime_type already holds, and an array is no table
  // at all. The first error names the path to the bad key, "options" and then "Root".
  for (const auto& [override, error] : std::initializer_list<Case>{
           {R"({"options": {"Root": null}})",
            "failed to apply config overrides: invalid toml config: key \"options\": key "
            "\"Root\": JSON null has no TOML form"},
           {R"({"runtime_type": {"nested": 1}})",
            "failed to apply config overrides: \"runtime_type\" is not a table"},
           {R"(["options"])",
            "failed to apply config overrides: invalid toml config: JSON array is not a table"},
       }) {
    auto config = load("");
    ASSERT_TRUE(config);
    auto added = config->AddRuntime("zmr", "/rt", false, {nlohmann::json::parse(override)});
    ASSERT_FALSE(added) << override;
    EXPECT_EQ(added.error().Text(), error);
  }
}

TEST_F(EngineContainerdTest, AddingThenRemovingLeavesNothing) {
  // One start is an empty file, the other a version 1 file whose only table is empty. Neither
  // holds a setting worth keeping once the runtime is gone.
  for (const char* start : {"", "version = 1\n[plugins.cri.containerd]\n"}) {
    auto config = load(start);
    ASSERT_TRUE(config);
    ASSERT_TRUE(config->AddRuntime("zmr", "/rt", true, {}));
    ASSERT_TRUE(config->RemoveRuntime("zmr"));
    EXPECT_EQ(config->DefaultRuntime(), "");
    auto written = config->Save(path_);
    ASSERT_TRUE(written) << written.error().Text();
    // Zero bytes means the tree came out empty, so the version key must go as well, even when the
    // loaded file had it. Saving then deletes the file instead of leaving an empty one.
    EXPECT_EQ(*written, 0);
    EXPECT_FALSE(std::filesystem::exists(path_)) << start;
  }
}

TEST_F(EngineContainerdTest, RemovingKeepsTheDefaultOfAnotherRuntime) {
  auto config = load("");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->AddRuntime("zmr", "/rt", true, {}));
  ASSERT_TRUE(config->AddRuntime("other", "/other", false, {}));
  // The default is cleared only when it names the runtime being removed, so it outlives "other"
  // and goes with "zmr".
  ASSERT_TRUE(config->RemoveRuntime("other"));
  EXPECT_EQ(config->DefaultRuntime(), "zmr");
  ASSERT_TRUE(config->RemoveRuntime("zmr"));
  EXPECT_EQ(config->DefaultRuntime(), "");
}

TEST_F(EngineContainerdTest, Version1RemovesTheDefaultRuntimeTableOfTheSameExecutable) {
  // Here the default is a table of its own without a name, which can be tied to a runtime only
  // through the executable in options.Runtime.
  auto config = load(R"(version = 1
[plugins.cri.containerd.default_runtime]
runtime_type = "io.containerd.runtime.v1.linux"
[plugins.cri.containerd.default_runtime.options]
Runtime = "/usr/bin/vxu-container-runtime"
)");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->AddRuntime("zmr", "/usr/bin/vxu-container-runtime", false, {}));
  // Removing by name also has to drop default_runtime, since its Runtime equals the path zmr was
  // added with. Were it left behind, the tree would not be empty and the save below would not
  // return 0.
  ASSERT_TRUE(config->RemoveRuntime("zmr"));
  auto written = config->Save(path_);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 0);
}

TEST_F(EngineContainerdTest, SetPutsSettingsInTheCriPlugin) {
  auto config = load("version = 2\n");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->Set("enable_cdi", true));
  // In version 2 the setting sits directly in the CRI plugin table, one level above where version
  // 1 puts it.
  EXPECT_EQ(saved(*config),
            "version = 2\n\n[plugins.\"io.containerd.grpc.v1.cri\"]\nenable_cdi = true\n");
}

TEST_F(EngineContainerdTest, FilesThatCannotBeLoaded) {
  struct Case {
    const char* content;
    const char* error;
  };
  for (const auto& [content, error] : std::initializer_list<Case>{
           {"version = \"2\"\n",
            "failed to parse config version: unsupported type for version field: 2"},
           {"version = 2.5\n",
            "failed to parse config version: unsupported type for version field: 2.5"},
           {"version = 3\n", "unsupported config version: 3"},
           {"version = 2\n[plugins\n", "failed to load config: toml: line 2"},
       }) {
    auto config = tryLoad(content);
    ASSERT_FALSE(config) << content;
    EXPECT_THAT(config.error().Text(), ::testing::StartsWith(error));
  }
  // Leaving the path out is an error here, whereas the CRI-O and Docker packages start from an
  // empty configuration.
  EXPECT_EQ(New({.logger = log_}).error().Text(), "config path is empty");
  EXPECT_EQ(tryOpen(dir_.Root()).error().Text(),
            "failed to load config: config file is a directory");
}

TEST_F(EngineContainerdTest, AMalformedLayoutIsAnErrorNotACrash) {
  // Each text is valid TOML with a non-table where a table is needed: at plugins, at the runtime's
  // own entry, and at its options. Loading therefore succeeds and the clash shows up only when a
  // runtime is added.
  for (const char* content :
       {"version = 2\nplugins = \"none\"\n",
        "version = 2\n[plugins.\"io.containerd.grpc.v1.cri\".containerd.runtimes]\nzmr = 1\n",
        "version = 2\n[plugins.\"io.containerd.grpc.v1.cri\".containerd.runtimes.zmr]\noptions = "
        "[]\n"}) {
    auto config = load(content);
    ASSERT_TRUE(config);
    auto added = config->AddRuntime("zmr", "/rt", true, {});
    ASSERT_FALSE(added) << content;
    EXPECT_THAT(added.error().Text(), ::testing::EndsWith("is not a table"));
    // Removal must still succeed on the same tree, because an entry that cannot be reached counts
    // as nothing to remove.
    EXPECT_TRUE(config->RemoveRuntime("zmr"));
  }
}

}  // namespace
}  // namespace vxu::engine::containerd
