/*
 * Drives the configure command through its command line and checks the engine file, the returned
 * error, the log and the standard output. The fixture's run builds a new parser per call and
 * appends --config with a path in a temporary directory, so the host's own engine files stay out
 * of it. Calls within one test share that file and the log recorder: a later run works on what an
 * earlier one wrote unless the test deletes or rewrites the file, and messages pile up. Override
 * JSON can also arrive through RUNTIME_CONFIG_OVERRIDE, which some tests set.
 */
#include "cmd/vxu-ctk/runtime/configure/configure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "internal/cli/action.h"
#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"
#include "pkg/config/engine/toml.h"

namespace vxu::ctk::runtime::configure {
namespace {

using logger::Level;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::ReadText;
using testsupport::WriteText;

class RuntimeConfigureTest : public ::testing::Test {
 protected:
  // The variable belongs to the whole test process; left set, it would feed its override to later
  // tests.
  void TearDown() override { ::unsetenv("RUNTIME_CONFIG_OVERRIDE"); }

  // Runs "vxu-ctk configure ARGS... --config FILE".
  Result<> run(std::vector<std::string> args) {
    // A new App brings new CommandOptions, so flags of an earlier run do not linger.
    CLI::App app("test");
    AddCommand(app, log_);
    args.insert(args.begin(), {"vxu-ctk", "configure"});
    args.insert(args.end(), {"--config", path_});
    std::vector<const char*> argv;
    for (const auto& arg : args)
      argv.push_back(arg.c_str());
    return cli::RunParse([&] { app.parse(static_cast<int>(argv.size()), argv.data()); });
  }
  nlohmann::json savedJson() { return nlohmann::json::parse(ReadText(path_)); }
  toml::table savedToml() {
    auto tree = engine::ParseToml(ReadText(path_));
    // EXPECT is used because the ASSERT macros return without a value, which a function with a
    // result does not allow. After a failed parse the caller gets an empty table.
    EXPECT_TRUE(tree) << tree.error().Text();
    return tree.value_or(toml::table{});
  }
  // The TOML text of a key of the options of containerd's runtime zmr.
  std::string zmrOption(const std::string& key) {
    const auto tree = savedToml();
    const auto* node = engine::Find(tree, {"plugins", "io.containerd.grpc.v1.cri", "containerd",
                                           "runtimes", "zmr", "options", key});
    std::ostringstream text;
    // A missing key gives an empty text. A string keeps its TOML quotes, so a path reads as
    // '/usr/bin/vxu-container-runtime', while a boolean reads as true.
    if (node)
      node->visit([&](const auto& value) { text << value; });
    return text.str();
  }
  std::vector<std::string> warnings() const { return log_->Messages(Level::Warn); }

  testsupport::TempTree dir_;
  // Built from dir_, which must be declared first. No file exists there until a test or a run
  // writes one.
  std::string path_ = dir_.Path("engine.conf");
  std::shared_ptr<logger::Recorder> log_ = std::make_shared<logger::Recorder>();
};

TEST_F(RuntimeConfigureTest, WithoutFlagsDockerGainsTheRuntime) {
  WriteText(path_, R"({"default-runtime": "runc", "log-driver": "journald"})");
  ASSERT_TRUE(run({}));
  EXPECT_EQ(savedJson(), nlohmann::json::parse(R"({"default-runtime": "runc",
    "log-driver": "journald", "runtimes": {"zmr": {"path": "vxu-container-runtime", "args": []}}})"));
  // The default override "{}" counts as given, so a Docker run logs this without the flag.
  EXPECT_THAT(warnings(), ElementsAre("Ignoring runtime-config-override flag for docker"));
  EXPECT_THAT(log_->Messages(Level::Info),
              ElementsAre("Loading config from " + path_, "Wrote updated config to " + path_,
                          "It is recommended that docker daemon be restarted."));
}

TEST_F(RuntimeConfigureTest, FlagsAndTheirAliases) {
  // There is no file yet, so Docker's configuration starts empty and ends up with just what the
  // flags ask for.
  ASSERT_TRUE(run({"--zmr-runtime-name", "vxu", "--runtime-path", "/opt/vxu/rt", "--set-as-default",
                   "--cdi.enable"}));
  EXPECT_EQ(savedJson(), nlohmann::json::parse(R"({"default-runtime": "vxu",
    "features": {"cdi": true}, "runtimes": {"vxu": {"path": "/opt/vxu/rt", "args": []}}})"));

  WriteText(path_, R"({"features": {"buildkit": true}})");
  ASSERT_TRUE(run({"--zmr-set-as-default", "--cdi.enabled", "--zmr-runtime-path=/rt"}));
  EXPECT_EQ(savedJson()["features"], nlohmann::json::parse(R"({"cdi": true})"));
  EXPECT_EQ(savedJson()["default-runtime"], "zmr");
}

TEST_F(RuntimeConfigureTest, ContainerdNeedsAnAbsoluteRuntimePath) {
  // With no path given, the bare default name turns into the path under /usr/bin that is expected
  // below; Docker would keep the bare name.
  ASSERT_TRUE(run({"--runtime", "containerd", "--cdi.enabled"}));
  auto tree = savedToml();
  const auto cri = tree["plugins"]["io.containerd.grpc.v1.cri"];
  EXPECT_EQ(cri["containerd"]["runtimes"]["zmr"]["options"]["BinaryName"].value<std::string>(),
            "/usr/bin/vxu-container-runtime");
  EXPECT_EQ(cri["enable_cdi"].value<bool>(), true);
  EXPECT_TRUE(warnings().empty());

  const std::string before = ReadText(path_);
  // "bin/rt" lacks the leading slash and is refused before the file is loaded, hence the same text
  // afterwards.
  auto relative = run({"--runtime", "containerd", "--runtime-path", "bin/rt"});
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().Text(), "the ZMR runtime path \"bin/rt\" is not an absolute path");
  EXPECT_EQ(ReadText(path_), before);
}

TEST_F(RuntimeConfigureTest, ContainerdAppliesTheOverride) {
  ::setenv("RUNTIME_CONFIG_OVERRIDE", R"({"options": {"SystemdCgroup": true}})", 1);
  ASSERT_TRUE(run({"--runtime=containerd"}));
  EXPECT_EQ(zmrOption("SystemdCgroup"), "true");
  EXPECT_EQ(zmrOption("BinaryName"), "'/usr/bin/vxu-container-runtime'");

  // The variable still says true, and so does the file after the first run, so false can come from
  // the flag alone.
  ASSERT_TRUE(run({"--runtime=containerd", "--runtime-config-override",
                   R"({"options": {"SystemdCgroup": false}})"}));
  EXPECT_EQ(zmrOption("SystemdCgroup"), "false") << "the flag wins over the environment";
}

TEST_F(RuntimeConfigureTest, OverridesThatAreNotAJsonObject) {
  WriteText(path_, "version = 2\n");
  struct Case {
    const char* override;
    const char* error;
  };
  for (const auto& [override, error] : std::initializer_list<Case>{
           {"{", "unable to parse config overrides: failed to read { as JSON: parse error"},
           {"[1]",
            "unable to parse config overrides: failed to read [1] as JSON: JSON array is "
            "not an object"},
           {"null",
            "unable to parse config overrides: failed to read null as JSON: JSON null is "
            "not an object"},
       }) {
    ::setenv("RUNTIME_CONFIG_OVERRIDE", override, 1);
    auto configured = run({"--runtime", "containerd"});
    ASSERT_FALSE(configured) << override;
    EXPECT_THAT(configured.error().Text(), ::testing::StartsWith(error));
    EXPECT_EQ(ReadText(path_), "version = 2\n");

    // The TOML text would not load as Docker's JSON, so the file goes first and is put back for
    // the next case. Docker's run passes despite the bad override because validateFlags clears it
    // unparsed.
    std::filesystem::remove(path_);
    ASSERT_TRUE(run({"--runtime", "docker"})) << "other engines ignore the override";
    WriteText(path_, "version = 2\n");
  }
}

TEST_F(RuntimeConfigureTest, CrioAndPodmanIgnoreCdi) {
  ASSERT_TRUE(run({"--runtime", "crio", "--cdi.enabled", "--set-as-default"}));
  EXPECT_THAT(warnings(), ElementsAre("Ignoring cdi.enabled flag for crio",
                                      "Ignoring runtime-config-override flag for crio"));
  auto tree = savedToml();
  EXPECT_EQ(tree["crio"]["runtime"]["default_runtime"].value<std::string>(), "zmr");
  EXPECT_EQ(tree["crio"]["runtime"]["runtimes"]["zmr"]["runtime_path"].value<std::string>(),
            "/usr/bin/vxu-container-runtime");
  EXPECT_EQ(ReadText(path_).find("cdi"), std::string::npos);

  // The text below is compared in full, so CRI-O's tables must be gone first.
  std::filesystem::remove(path_);
  ASSERT_TRUE(run({"--runtime", "podman", "--cdi.enabled", "--set-as-default"}));
  // Podman lists a runtime as an array of paths, and its default is the runtime's name, not its
  // path.
  EXPECT_EQ(ReadText(path_),
            "[engine]\nruntime = \"zmr\"\n\n[engine.runtimes]\nzmr = "
            "[\"/usr/bin/vxu-container-runtime\"]\n");
}

TEST_F(RuntimeConfigureTest, PodmanTakesTheRuntimesNameAndAbsolutePath) {
  ASSERT_TRUE(
      run({"--runtime", "podman", "--zmr-runtime-name", "vxu", "--runtime-path", "/opt/vxu/rt"}));
  EXPECT_EQ(ReadText(path_), "[engine.runtimes]\nvxu = [\"/opt/vxu/rt\"]\n");
  auto relative = run({"--runtime", "podman", "--runtime-path", "rt"});
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().Text(), "the ZMR runtime path \"rt\" is not an absolute path");
}

// Each engine's file after configure --set-as-default and then --remove: no runtime of ours, and
// no default that names it.
TEST_F(RuntimeConfigureTest, RemoveUndoesWhatConfigureDid) {
  struct Case {
    const char* runtime;
    const char* original;
    const char* removed;
  };
  // Docker ends with a default-runtime of "runc" although the original had none: its removal sets
  // that value. The containerd files come back re-serialised, with a blank line after the version
  // and double quotes around the plugin's name, so their expected texts differ from the originals.
  // The two containerd cases cover the different CRI plugin names of file versions 2 and 3.
  for (const auto& [runtime, original, removed] : std::initializer_list<Case>{
           {"docker", R"({"log-driver": "journald"})",
            "{\n    \"default-runtime\": \"runc\",\n    \"log-driver\": \"journald\"\n}"},
           {"containerd",
            "version = 2\n[plugins.\"io.containerd.grpc.v1.cri\"]\nenable_cdi = true\n",
            "version = 2\n\n[plugins.\"io.containerd.grpc.v1.cri\"]\nenable_cdi = true\n"},
           {"containerd",
            "version = 3\n[plugins.'io.containerd.cri.v1.runtime']\nenable_cdi = true\n",
            "version = 3\n\n[plugins.\"io.containerd.cri.v1.runtime\"]\nenable_cdi = true\n"},
           {"crio", "[crio]\nlog_level = \"info\"\n", "[crio]\nlog_level = \"info\"\n"},
           {"podman", "[engine]\nevents_logger = \"file\"\n",
            "[engine]\nevents_logger = \"file\"\n"},
       }) {
    WriteText(path_, original);
    ASSERT_TRUE(run({"--runtime", runtime, "--set-as-default"})) << runtime;
    // Shows that configuring took effect; otherwise the final comparison could pass without the
    // runtime ever having been there.
    ASSERT_THAT(ReadText(path_), HasSubstr("zmr")) << runtime;
    ASSERT_TRUE(run({"--runtime", runtime, "--remove"})) << runtime;
    EXPECT_EQ(ReadText(path_), removed) << runtime << ": " << original;
  }
  EXPECT_THAT(log_->Messages(Level::Info), ::testing::Contains("Wrote updated config to " + path_));
}

TEST_F(RuntimeConfigureTest, RemoveLeavesAFileWithoutTheRuntimeAlone) {
  for (const char* runtime : {"docker", "containerd", "crio", "podman"}) {
    std::filesystem::remove(path_);
    // The absent file loads as an empty configuration that names no runtime, so the command
    // returns before Save could create it.
    ASSERT_TRUE(run({"--runtime", runtime, "--remove"})) << runtime;
    EXPECT_FALSE(std::filesystem::exists(path_)) << runtime;
  }
  WriteText(path_, R"({"runtimes": {"other": {"path": "/other"}}})");
  ASSERT_TRUE(run({"--remove"}));
  // Compared as text, not as JSON: Docker's file is saved with an indent of four, so a rewrite
  // would show even with the same content.
  EXPECT_EQ(ReadText(path_), R"({"runtimes": {"other": {"path": "/other"}}})");
  EXPECT_THAT(log_->Messages(Level::Info),
              ::testing::Contains(path_ + " does not name the runtime zmr; nothing to remove"));

  // Emptied by the removal: the file goes.
  std::filesystem::remove(path_);
  // The first run creates the file, so it holds nothing besides what configure put there; removing
  // zmr empties it and Save deletes it.
  ASSERT_TRUE(run({"--runtime", "containerd"}));
  ASSERT_TRUE(run({"--runtime", "containerd", "--remove"}));
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_THAT(log_->Messages(Level::Info),
              ::testing::Contains("Removed empty config from " + path_));
}

TEST_F(RuntimeConfigureTest, RemoveWithADryRunAndWithFlagsThatAdd) {
  WriteText(path_, R"({"runtimes": {"zmr": {"path": "/rt"}}})");
  ::testing::internal::CaptureStdout();
  auto removed = run({"--remove", "--dry-run"});
  // The capture ends before the first ASSERT, because a failed ASSERT returns at once and would
  // leave standard output captured. The emptied configuration is printed as {}.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{}\n");
  ASSERT_TRUE(removed);
  EXPECT_EQ(ReadText(path_), R"({"runtimes": {"zmr": {"path": "/rt"}}})");

  for (const char* flag : {"--set-as-default", "--cdi.enabled"}) {
    auto refused = run({"--remove", flag});
    ASSERT_FALSE(refused) << flag;
    EXPECT_EQ(refused.error().Text(),
              "--remove cannot be combined with --set-as-default or --cdi.enabled");
  }
}

// What a host check reads back from each engine's file once the runtime is configured.
TEST_F(RuntimeConfigureTest, EachEnginesFileTellsItsRuntimeAndDefault) {
  for (const char* runtime : {"docker", "containerd", "crio", "podman"}) {
    std::filesystem::remove(path_);
    ASSERT_TRUE(run({"--runtime", runtime, "--set-as-default", "--runtime-path", "/opt/rt"}));
    // Loaded anew from disk, so the answers come from the saved text and not from the object that
    // configured it.
    auto config = LoadEngine(runtime, path_, log_);
    ASSERT_TRUE(config) << runtime;
    EXPECT_TRUE((*config)->HasRuntime("zmr")) << runtime;
    EXPECT_EQ((*config)->RuntimePath("zmr"), "/opt/rt") << runtime;
    EXPECT_EQ((*config)->DefaultRuntime(), "zmr") << runtime;
    // These files do not list runc; an unlisted name gives false and an empty path, not an error.
    EXPECT_FALSE((*config)->HasRuntime("runc")) << runtime;
    EXPECT_EQ((*config)->RuntimePath("runc"), "") << runtime;
  }
}

TEST_F(RuntimeConfigureTest, ContainerdWarnsWhenTheCriPluginIsDisabled) {
  WriteText(path_, "version = 2\ndisabled_plugins = [\"cri\"]\n");
  ASSERT_TRUE(run({"--runtime", "containerd"}));
  EXPECT_THAT(
      warnings(),
      ElementsAre(path_ + " disables the CRI plugin (disabled_plugins holds \"cri\"): Kubernetes "
                          "and other CRI clients cannot use any runtime of it; remove \"cri\" from "
                          "disabled_plugins and restart containerd"));
  // The warning does not stop the command: the runtime is added all the same.
  EXPECT_THAT(ReadText(path_), HasSubstr("runtimes.zmr"));
}

TEST_F(RuntimeConfigureTest, DryRunPrintsAndLeavesTheFile) {
  WriteText(path_, R"({"data-root": "/srv"})");
  ::testing::internal::CaptureStdout();
  auto configured = run({"--dry-run"});
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(configured);
  EXPECT_EQ(ReadText(path_), R"({"data-root": "/srv"})");
  // Compared byte for byte, which works because nlohmann::json keeps object keys sorted: args
  // before path, data-root before runtimes.
  EXPECT_EQ(out, R"({
    "data-root": "/srv",
    "runtimes": {
        "zmr": {
            "args": [],
            "path": "vxu-container-runtime"
        }
    }
}
)");
  // Neither the "Wrote" line nor the advice to restart appears, since configureConfigFile returns
  // once it sees the empty output path.
  EXPECT_THAT(log_->Messages(Level::Info), ElementsAre("Loading config from " + path_));
}

TEST_F(RuntimeConfigureTest, ModesAndEngines) {
  ASSERT_TRUE(run({"--config-mode", "systemd"}));
  // Contains is used because the warning about the ignored override is logged in this run as well.
  EXPECT_THAT(warnings(), ::testing::Contains("Ignoring unsupported config mode for docker: "
                                              "\"systemd\""));
  EXPECT_TRUE(savedJson().contains("runtimes"));

  auto moby = run({"--runtime", "moby"});
  ASSERT_FALSE(moby);
  EXPECT_EQ(moby.error().Text(), "unrecognized runtime 'moby'");
}

TEST_F(RuntimeConfigureTest, FilesThatCannotBeUpdatedStayAsTheyWere) {
  struct Case {
    const char* runtime;
    const char* content;
    const char* error;
  };
  // The failures come from two stages. "unable to load" means that the text did not parse or the
  // version has the wrong type; "unable to update" means that it loaded, but a value such as
  // containerd = 1 stands where a table is needed. An empty file is a parse error for Docker,
  // unlike an absent one.
  for (const auto& [runtime, content, error] : std::initializer_list<Case>{
           {"docker", R"({"runtimes": ["zmr"]})",
            "unable to update config: \"runtimes\" is a JSON array, not an object"},
           {"docker", "", "unable to load config for runtime docker: parse error"},
           {"containerd", "version = \"2\"\n",
            "unable to load config for runtime containerd: failed to parse config version: "
            "unsupported type for version field: 2"},
           {"containerd", "version = 2\n[plugins.\"io.containerd.grpc.v1.cri\"]\ncontainerd = 1\n",
            "unable to update config: "},
           {"crio", "[crio\n", "unable to load config for runtime crio: toml: line 1"},
       }) {
    WriteText(path_, content);
    auto configured = run({"--runtime", runtime});
    ASSERT_FALSE(configured) << content;
    EXPECT_THAT(configured.error().Text(), ::testing::StartsWith(error));
    // Both stages come before Save, so the content must match to the byte.
    EXPECT_EQ(ReadText(path_), content);
  }
}

}  // namespace
}  // namespace vxu::ctk::runtime::configure
