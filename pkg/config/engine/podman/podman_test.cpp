/*
 * Checks Podman's configuration from file to file: each test loads text through New, edits it, and
 * compares the result. Where layout matters the exact text is compared, either from Document or
 * from the saved file; where only meaning matters, the saved file is parsed as TOML. The fixture's
 * recording logger and a notice sink show what is reported besides the returned errors.
 */
#include "pkg/config/engine/podman/podman.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/logger/recorder.h"
#include "pkg/config/engine/testing_files.h"
#include "pkg/config/engine/toml.h"

namespace vxu::engine::podman {
namespace {

using logger::Level;
using testsupport::ReadText;
using testsupport::WriteText;

// With New as the template argument, Loaded is a shared pointer to podman's Config, so tests can
// reach Document and SetNoticeSink, which EngineConfig does not have.
class EnginePodmanTest : public engine::testing::EngineFileTest<&New> {
 protected:
  EnginePodmanTest() : EngineFileTest("containers.conf") {}

  // The file as Podman reads it: TOML.
  toml::table savedToml(const Config& config) {
    const std::string text = saved(config);
    auto tree = ParseToml(text);
    EXPECT_TRUE(tree) << tree.error().Text() << "\n" << text;
    // After a parse failure, already reported above, the caller gets an empty table.
    return tree.value_or(toml::table{});
  }
};

TEST_F(EnginePodmanTest, AMissingFileGainsOnlyTheRuntime) {
  auto config = tryOpen(path_);
  ASSERT_TRUE(config);
  EXPECT_EQ(log_->Messages(Level::Info),
            std::vector<std::string>{"Config file does not exist, using empty config"});
  // Without setAsDefault no [engine] section appears, so the saved text is the runtime's section
  // alone, with no blank line before it.
  ASSERT_TRUE((*config)->AddRuntime("zmr", "/usr/bin/vxu-container-runtime", false, {}));
  EXPECT_EQ((*config)->DefaultRuntime(), "");
  auto written = (*config)->Save(path_);
  ASSERT_TRUE(written);
  const std::string text = ReadText(path_);
  EXPECT_EQ(*written, static_cast<int64_t>(text.size()));
  EXPECT_EQ(text, "[engine.runtimes]\nzmr = [\"/usr/bin/vxu-container-runtime\"]\n");

  ASSERT_TRUE((*config)->AddRuntime("vxu", "/opt/vxu/rt", true, {}));
  // New sections are appended, so [engine] follows the runtimes section that the first call
  // created.
  EXPECT_EQ(saved(**config), R"([engine.runtimes]
zmr = ["/usr/bin/vxu-container-runtime"]
vxu = ["/opt/vxu/rt"]

[engine]
runtime = "vxu"
)");
  // The file at path_ exists by now, so an empty document needs another name. Here [engine] comes
  // first, because AddRuntime sets the default before it lists the runtime.
  auto fresh = tryOpen(dir_.Path("new.conf"));
  ASSERT_TRUE(fresh);
  ASSERT_TRUE((*fresh)->AddRuntime("zmr", "/rt", true, {}));
  EXPECT_EQ((*fresh)->Document().String(),
            "[engine]\nruntime = \"zmr\"\n\n[engine.runtimes]\nzmr = [\"/rt\"]\n");
  EXPECT_TRUE((*config)->HasRuntime("vxu"));
  EXPECT_EQ((*config)->RuntimePath("vxu"), "/opt/vxu/rt");
  EXPECT_FALSE((*config)->HasRuntime("runc"));
}

// The text already has the spacing String writes, with one blank line between sections and one
// space on either side of each `=`, so a load and save can be compared exactly.
TEST_F(EnginePodmanTest, TheDistributionsSettingsStayAsTheyAre) {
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
# our runtime
zmr = ["/old/path", "/older/path"]

[network]
network_backend = "netavark"
)";
  auto config = load(original);
  ASSERT_TRUE(config);
  // The stored value is `"crun" # the fast one`; reading it as TOML drops both the quotes and the
  // comment.
  EXPECT_EQ(config->DefaultRuntime(), "crun");
  EXPECT_EQ(config->RuntimePath("zmr"), "/old/path");
  ASSERT_TRUE(config->AddRuntime("zmr", "/usr/bin/vxu-container-runtime", false, {}));
  std::string expected = original;
  // 28 is the length of the old list, from bracket to bracket.
  expected.replace(expected.find(R"(["/old/path", "/older/path"])"), 28,
                   R"(["/usr/bin/vxu-container-runtime"])");
  EXPECT_EQ(saved(*config), expected) << "only our runtime's list changes";

  // Making zmr the default replaces the whole value text of `runtime`, including the comment
  // behind it, so from here on the parsed settings are compared instead of the text.
  ASSERT_TRUE(config->AddRuntime("zmr", "/usr/bin/vxu-container-runtime", true, {}));
  auto tree = savedToml(*config);
  EXPECT_EQ(tree["engine"]["runtime"].value<std::string>(), "zmr");
  EXPECT_EQ(tree["engine"]["events_logger"].value<std::string>(), "journald");
  EXPECT_EQ(tree["containers"]["default_capabilities"].as_array()->size(), 2u);
  EXPECT_EQ(tree["network"]["network_backend"].value<std::string>(), "netavark");
  EXPECT_EQ(tree["engine"]["runtimes"]["crun"][0].value<std::string>(), "/usr/bin/crun");
}

TEST_F(EnginePodmanTest, RuntimesInSectionEngineCannotGainASecondTable) {
  auto config = load("[engine]\nruntimes = { crun = [\"/usr/bin/crun\"] }\n");
  ASSERT_TRUE(config);
  // The check comes before any edit, so a refused call leaves the document as it was.
  auto added = config->AddRuntime("zmr", "/rt", false, {});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().Text(),
            "section engine holds runtimes as a key; write them as [engine.runtimes]");
}

// Only engine.runtimes is dropped once it is empty, and only when a runtime was removed from it:
// [engine] stays as a bare header, and a runtimes section that was empty from the start is kept.
TEST_F(EnginePodmanTest, RemovingARuntime) {
  struct Case {
    const char* before;
    const char* after;
  };
  for (const auto& [before, after] : std::initializer_list<Case>{
           // Ours as the default, by name; the emptied section goes.
           {"[engine]\nruntime = \"zmr\"\n\n[engine.runtimes]\nzmr = [\"/rt\"]\n", "[engine]\n"},
           // Another default and runtime stay.
           {"[engine]\nruntime = \"crun\"\n\n[engine.runtimes]\nzmr = [\"/rt\"]\ncrun = "
            "[\"/usr/bin/crun\"]\n",
            "[engine]\nruntime = \"crun\"\n\n[engine.runtimes]\ncrun = [\"/usr/bin/crun\"]\n"},
           // The default by one of the runtime's paths, or by the path older releases wrote.
           {"[engine]\nruntime = \"/rt\"\n\n[engine.runtimes]\nzmr = [\"/rt\"]\n", "[engine]\n"},
           {"[engine]\nruntime = \"/usr/bin/vxu-container-runtime\"\nevents_logger = \"file\"\n",
            "[engine]\nevents_logger = \"file\"\n"},
           // Nothing of ours: nothing changes, no empty key is left behind.
           {"[engine]\nevents_logger = \"file\"\n\n[engine.runtimes]\n",
            "[engine]\nevents_logger = \"file\"\n\n[engine.runtimes]\n"},
       }) {
    auto config = load(before);
    ASSERT_TRUE(config);
    ASSERT_TRUE(config->RemoveRuntime("zmr"));
    // Printing `before` tells which case failed.
    EXPECT_EQ(config->Document().String(), after) << before;
    EXPECT_FALSE(config->HasRuntime("zmr"));
  }
}

TEST_F(EnginePodmanTest, SetStoresTextAsTomlStrings) {
  auto config = load("");
  ASSERT_TRUE(config);
  // The quotes and the backslash need escaping in TOML; reading the value back below shows that
  // they survive.
  ASSERT_TRUE(config->Set("cdi_spec_dirs_note", "a \"quoted\" \\ path"));
  std::vector<std::string> notices;
  config->SetNoticeSink([&notices](std::string_view line) { notices.emplace_back(line); });
  // A value that is not text still returns success; the notice is the only sign that nothing was
  // stored.
  ASSERT_TRUE(config->Set("enable_cdi", true));
  EXPECT_EQ(notices, std::vector<std::string>{"key enable_cdi value is not string"});
  auto tree = savedToml(*config);
  EXPECT_EQ(tree["engine"]["cdi_spec_dirs_note"].value<std::string>(), "a \"quoted\" \\ path");
  EXPECT_FALSE(tree["engine"]["enable_cdi"]);
}

TEST_F(EnginePodmanTest, FilesThatCannotBeLoaded) {
  // Uses tryOpen because open itself expects the load to succeed.
  EXPECT_EQ(tryOpen(dir_.Root()).error().Text(), "config file is a directory");
  // The bracket leaves the scanner's depth at 1 and no line follows, so Parse fails with the key's
  // name, and New puts its own prefix before that.
  auto config = tryLoad("[engine]\nruntimes = [\n");
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().Text(),
            "unable to read config: value of key \"runtimes\" is not closed");
}

}  // namespace
}  // namespace vxu::engine::podman
