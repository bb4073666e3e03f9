/*
 * Takes Podman's configuration through a caller's steps: open or load a file, change it, save it,
 * and compare the text or its TOML reading. The fixture is built on New, so loading and its
 * messages are tested along with the edits. Exact text is compared where the layout matters, and
 * the parsed tree where the values do.
 */
#include "pkg/config/engine/podman/podman.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/logger/recorder.h"
#include "pkg/config/engine/files_test.h"
#include "pkg/config/engine/toml.h"

namespace vxu::engine::podman {
namespace {

using logger::Level;
using testsupport::ReadText;
using testsupport::WriteText;

class EnginePodmanTest : public engine::testing::EngineFileTest<&New> {
 protected:
  EnginePodmanTest() : EngineFileTest("containers.conf") {}

  // The file as Podman reads it: TOML.
  toml::table savedToml(const Config& config) {
    // Text that TOML cannot read fails the test through EXPECT_TRUE, because the ASSERT_ macros
    // cannot be used in a function that returns a value; the caller then gets an empty table.
    const std::string text = saved(config);
    auto tree = ParseToml(text);
    EXPECT_TRUE(tree) << tree.error().Text() << "\n" << text;
    return tree.value_or(toml::table{});
  }
};

// Both parts of AddRuntime run here: the base settings name runc, then `setAsDefault` replaces it,
// so runc is not in the saved text. The name and path passed in have no effect.
TEST_F(EnginePodmanTest, AMissingFileGainsTheBaseSettingsAndOurRuntime) {
  auto config = tryOpen(path_);
  ASSERT_TRUE(config);
  EXPECT_EQ(log_->Messages(Level::Info),
            std::vector<std::string>{"Config file does not exist, using empty config"});
  ASSERT_TRUE((*config)->AddRuntime("zmr", "/ignored", true, {}));
  EXPECT_EQ((*config)->DefaultRuntime(), "/usr/bin/vxu-container-runtime");
  auto written = (*config)->Save(path_);
  ASSERT_TRUE(written);
  const std::string text = ReadText(path_);
  EXPECT_EQ(*written, static_cast<int64_t>(text.size()));
  // Looking for the engine's runtime made the section engine first.
  EXPECT_EQ(text, R"([engine]
events_logger = "file"
runtime = "/usr/bin/vxu-container-runtime"

[containers]
default_capabilities = ["NET_RAW", "CHOWN", "DAC_OVERRIDE", "FOWNER", "FSETID", "KILL", "NET_BIND_SERVICE", "SETFCAP", "SETGID", "SETPCAP", "SETUID", "SYS_CHROOT"]
default_sysctls = ["net.ipv4.ping_group_range=0 0"]
log_driver = "k8s-file"

[engine.runtimes]

[engine.volume_plugins]

[farms]

[machine]

[network]
network_backend = "cni"

[secrets]

[secrets.opts]
)");
  // Reading the same text as TOML shows that values stored raw, such as the capability array, are
  // valid there.
  auto tree = ParseToml(text);
  ASSERT_TRUE(tree) << tree.error().Text();
  EXPECT_EQ((*tree)["containers"]["default_capabilities"].as_array()->size(), 12u);
  EXPECT_EQ((*tree)["engine"]["runtime"].value<std::string>(), "/usr/bin/vxu-container-runtime");
}

TEST_F(EnginePodmanTest, AFileThatNamesARuntimeKeepsItsSettings) {
  const std::string original = R"(# Podman settings
[containers]
log_driver = "journald"
default_capabilities = [
  "CHOWN",
  "KILL",
]

[engine]
runtime = "crun" # the fast one
events_logger = "journald"

[engine.runtimes]
crun = ["/usr/bin/crun"]
)";
  auto config = load(original);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->DefaultRuntime(), "crun");
  // The engine names a runtime and no new default is asked for, so neither part of AddRuntime
  // applies and the file must come back byte for byte.
  ASSERT_TRUE(config->AddRuntime("zmr", "/ignored", false, {}));
  ASSERT_TRUE(config->Save(path_));
  EXPECT_EQ(ReadText(path_), original);

  // Set replaces the whole raw value, so the comment after "crun" goes with it; the other settings
  // have to stay.
  ASSERT_TRUE(config->AddRuntime("zmr", "/ignored", true, {}));
  auto tree = savedToml(*config);
  EXPECT_EQ(tree["engine"]["runtime"].value<std::string>(), "/usr/bin/vxu-container-runtime");
  EXPECT_EQ(tree["engine"]["events_logger"].value<std::string>(), "journald");
  EXPECT_EQ(tree["containers"]["default_capabilities"].as_array()->size(), 2u);
  EXPECT_EQ(tree["engine"]["runtimes"]["crun"][0].value<std::string>(), "/usr/bin/crun");
}

// The first file names no runtime and stays as it is. The second names runc, so it loses
// engine.runtimes together with the blank line before it.
TEST_F(EnginePodmanTest, RemovingARuntime) {
  const std::string withoutRuntime = "[engine]\nevents_logger = \"file\"\n\n[engine.runtimes]\n";
  auto config = load(withoutRuntime);
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->RemoveRuntime("zmr"));
  auto written = config->Save(path_);
  ASSERT_TRUE(written);
  EXPECT_EQ(ReadText(path_), withoutRuntime) << "no empty runtime key is left behind";

  config = load("[engine]\nruntime = \"runc\"\n\n[engine.runtimes]\nrunc = [\"/usr/bin/runc\"]\n");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->RemoveRuntime("zmr"));
  EXPECT_EQ(config->Document().String(), "[engine]\nruntime = \"runc\"\n");
}

TEST_F(EnginePodmanTest, SetStoresTextAsTomlStrings) {
  auto config = load("");
  ASSERT_TRUE(config);
  // Quotes and the backslash are escaped on the way in, and the TOML reading below must give the
  // same characters back.
  ASSERT_TRUE(config->Set("cdi_spec_dirs_note", "a \"quoted\" \\ path"));
  std::vector<std::string> notices;
  config->SetNoticeSink([&notices](std::string_view line) { notices.emplace_back(line); });
  // Set succeeds here although nothing is stored; the notice tells the caller.
  ASSERT_TRUE(config->Set("enable_cdi", true));
  EXPECT_EQ(notices, std::vector<std::string>{"key enable_cdi value is not string"});
  auto tree = savedToml(*config);
  EXPECT_EQ(tree["engine"]["cdi_spec_dirs_note"].value<std::string>(), "a \"quoted\" \\ path");
  EXPECT_FALSE(tree["engine"]["enable_cdi"]);
}

TEST_F(EnginePodmanTest, FilesThatCannotBeLoaded) {
  EXPECT_EQ(tryOpen(dir_.Root()).error().Text(), "config file is a directory");
  // The text ends while the array is at depth 1, so Parse fails and New puts its own prefix before
  // the message.
  auto config = tryLoad("[engine]\nruntimes = [\n");
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().Text(),
            "unable to read config: value of key \"runtimes\" is not closed");
}

}  // namespace
}  // namespace vxu::engine::podman
