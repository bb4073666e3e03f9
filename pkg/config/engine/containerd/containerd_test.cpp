/*
 * Drives the containerd engine through TOML files of versions 1, 2 and 3 and checks what it
 * reports and writes back. A typical test loads a text, changes the config with AddRuntime, Set or
 * RemoveRuntime, then compares the saved text or reads single values after parsing that text
 * again. The version decides where runtimes live: below `plugins.cri` for 1,
 * `io.containerd.grpc.v1.cri` for 2 and `io.containerd.cri.v1.runtime` for 3. The last tests cover
 * input that must end in an error, either at load or only once a runtime is added.
 */
#include "pkg/config/engine/containerd/containerd.h"

#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "internal/logger/recorder.h"
#include "pkg/config/engine/testing_files.h"

namespace vxu::engine::containerd {
namespace {

using testsupport::ReadText;
using testsupport::WriteText;

// Binds the shared engine fixture to this namespace's New, so a config under test comes from the
// same entry point that callers use. The path_, log_ and dir_ members in the tests are inherited
// from it.
class EngineContainerdTest : public engine::testing::EngineFileTest<&New> {
 protected:
  EngineContainerdTest() : EngineFileTest("config.toml") {}
};

// The part of containerd 2's default configuration that the CRI plugins hold, as an operator's
// file carries it: `systemdCgroup` is the runc options' SystemdCgroup line ("" for none).
std::string version3File(const std::string& systemdCgroup) {
  // The text is cut right after the last key of runc's options table, because a TOML key belongs
  // to the table header above it. `systemdCgroup` therefore has to bring its own indentation and
  // line end; with "" only the blank line before the next plugin remains.
  return R"(version = 3
# Drop-in files of the site.
imports = ['/etc/containerd/conf.d/*.toml']
root = '/var/lib/containerd'
disabled_plugins = []

[plugins]
  [plugins.'io.containerd.cri.v1.images']
    snapshotter = 'overlayfs'
    [plugins.'io.containerd.cri.v1.images'.pinned_images]
      sandbox = 'registry.k8s.io/pause:3.10'

  [plugins.'io.containerd.cri.v1.runtime']
    enable_selinux = false
    enable_cdi = true
    cdi_spec_dirs = ['/etc/cdi', '/var/run/cdi']

    [plugins.'io.containerd.cri.v1.runtime'.containerd]
      default_runtime_name = 'runc'

      [plugins.'io.containerd.cri.v1.runtime'.containerd.runtimes]
        # The runtime of every pod unless its class names another.
        [plugins.'io.containerd.cri.v1.runtime'.containerd.runtimes.runc]
          runtime_type = 'io.containerd.runc.v2'
          runtime_path = ''
          pod_annotations = []
          privileged_without_host_devices = false
          sandboxer = 'podsandbox'

          [plugins.'io.containerd.cri.v1.runtime'.containerd.runtimes.runc.options]
            BinaryName = ''
            Root = ''
)" + systemdCgroup +
         R"(
  [plugins.'io.containerd.grpc.v1.cri']
    disable_tcp_service = true
    stream_server_address = '127.0.0.1'
)";
}

// The plugin's name contains dots but is one TOML key, so it is one element of the path and not
// five.
const KeyPath criRuntime{"plugins", "io.containerd.cri.v1.runtime"};

// `path` is a copy, so extending it leaves a shared constant such as criRuntime as it was.
KeyPath below(KeyPath path, std::initializer_list<std::string> keys) {
  path.insert(path.end(), keys);
  return path;
}

// The TOML text of the value at `path`, "-" for none.
std::string valueAt(const toml::table& tree, const KeyPath& path) {
  // "-" keeps a missing key apart from an empty string, which comes out as two single quotes.
  const auto* node = Find(tree, path);
  if (!node)
    return "-";
  std::ostringstream text;
  node->visit([&](const auto& value) { text << value; });
  return text.str();
}

// What `runtime configure --set-as-default --cdi.enabled` does, with an override.
void configureAsDefault(EngineConfig& config) {
  // ASSERT macros return from the enclosing function, which is why this helper returns void. A
  // failure here ends the helper alone; the calling test carries on with its own checks.
  ASSERT_TRUE(config.AddRuntime("zmr", "/usr/bin/vxu-container-runtime", true,
                                {nlohmann::json::parse(R"({"pod_annotations": ["vxu.com/*"]})")}));
  ASSERT_TRUE(config.Set("enable_cdi", true));
}

// The runtime added is a copy of runc's table with changes on top: the executable goes to
// options.BinaryName, the override fills pod_annotations, and sandboxer and Root stay as runc has
// them.
TEST_F(EngineContainerdTest, Version3RegistersTheRuntimeBelowTheCriRuntimePlugin) {
  // Runs once with and once without SystemdCgroup in runc's options, to show that the new runtime
  // takes the key over when it is there and does not invent it when it is not.
  for (const std::string systemdCgroup : {"            SystemdCgroup = true\n", ""}) {
    auto config = load(version3File(systemdCgroup));
    ASSERT_TRUE(config);
    configureAsDefault(*config);
    EXPECT_EQ(config->DefaultRuntime(), "zmr");
    EXPECT_TRUE(config->HasRuntime("zmr"));
    EXPECT_EQ(config->RuntimePath("zmr"), "/usr/bin/vxu-container-runtime");
    const std::string text = saved(*config);
    // Values are read from the saved text, not from the config in memory, so the checks also prove
    // that the output is valid TOML and that nothing is lost in writing.
    auto parsed = ParseToml(text);
    ASSERT_TRUE(parsed) << parsed.error().Text();
    const toml::table& tree = *parsed;

    const KeyPath zmr = below(criRuntime, {"containerd", "runtimes", "zmr"});
    const KeyPath runc = below(criRuntime, {"containerd", "runtimes", "runc"});
    struct Key {
      KeyPath path;
      std::string value;
    };
    // The "-" rows matter as much as the values: runtime_root, which a version 2 file gets, must
    // not appear here, and the old grpc plugin must not gain a containerd table, since version 3
    // keeps runtimes in the runtime plugin. The runc row guards against the copy writing through
    // to its template.
    for (const auto& [path, value] : std::initializer_list<Key>{
             {{"version"}, "3"},
             {{"imports"}, "[ '/etc/containerd/conf.d/*.toml' ]"},
             {below(criRuntime, {"containerd", "default_runtime_name"}), "'zmr'"},
             {below(criRuntime, {"enable_cdi"}), "true"},
             {below(criRuntime, {"cdi_spec_dirs"}), "[ '/etc/cdi', '/var/run/cdi' ]"},
             {below(zmr, {"runtime_type"}), "'io.containerd.runc.v2'"},
             {below(zmr, {"sandboxer"}), "'podsandbox'"},
             {below(zmr, {"pod_annotations"}), "[ 'vxu.com/*' ]"},
             {below(zmr, {"runtime_root"}), "-"},
             {below(zmr, {"options", "BinaryName"}), "'/usr/bin/vxu-container-runtime'"},
             {below(zmr, {"options", "Root"}), "''"},
             {below(zmr, {"options", "SystemdCgroup"}), systemdCgroup.empty() ? "-" : "true"},
             {below(runc, {"options", "BinaryName"}), "''"},
             {{"plugins", "io.containerd.grpc.v1.cri", "containerd"}, "-"},
             {{"plugins", "io.containerd.cri.v1.images", "snapshotter"}, "'overlayfs'"},
         }) {
      EXPECT_EQ(valueAt(tree, path), value) << fmt::format("{}", fmt::join(path, "."));
    }
    // A TOML tree holds no comments, so these two survive only if the file's layout is kept next
    // to the tree and used when writing.
    EXPECT_THAT(text, ::testing::HasSubstr("# Drop-in files of the site.\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("# The runtime of every pod unless its class names"));

    // Starts from the saved text, where zmr exists and is the default already. Adding it again
    // must neither duplicate a table nor move a key, hence the comparison of the whole text.
    auto again = load(text);
    ASSERT_TRUE(again);
    configureAsDefault(*again);
    EXPECT_EQ(saved(*again), text) << "a second run changes nothing";

    // The file named 'runc' as default before zmr replaced it. Removal does not bring that value
    // back; it drops the key.
    ASSERT_TRUE(again->RemoveRuntime("zmr"));
    auto removed = ParseToml(saved(*again));
    ASSERT_TRUE(removed);
    EXPECT_EQ(valueAt(*removed, zmr), "-");
    EXPECT_EQ(valueAt(*removed, below(criRuntime, {"containerd", "default_runtime_name"})), "-")
        << "containerd's own default, runc, is the default again";
    EXPECT_FALSE(again->HasRuntime("zmr"));
  }
}

// With no runc table to copy, the new runtime starts from built-in values. For version 3 these are
// two keys plus options.BinaryName, without the runtime_engine and runtime_root that versions 1
// and 2 receive.
TEST_F(EngineContainerdTest, Version3WithoutARuncTemplateAndRemovingWhatWasAdded) {
  auto config = load("version = 3\n");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->AddRuntime("zmr", "/rt", false, {}));
  EXPECT_EQ(saved(*config), R"(version = 3

[plugins."io.containerd.cri.v1.runtime".containerd.runtimes.zmr]
privileged_without_host_devices = false
runtime_type = "io.containerd.runc.v2"

[plugins."io.containerd.cri.v1.runtime".containerd.runtimes.zmr.options]
BinaryName = "/rt"
)");

  // The file as any command writes it back: the tables and keys of the file, in its order.
  config = load(version3File(""));
  ASSERT_TRUE(config);
  // The baseline is the file after one save without changes, so that a difference made by writing
  // alone does not count against adding and removing.
  const std::string rewritten = saved(*config);
  ASSERT_TRUE(config->AddRuntime("zmr", "/rt", false, {}));
  ASSERT_TRUE(config->RemoveRuntime("zmr"));
  EXPECT_EQ(saved(*config), rewritten);
}

// DisabledCRIPlugin returns the entry of disabled_plugins that turns CRI off, spelled as in the
// file. In version 3 the runtime plugin counts and the images plugin does not.
TEST_F(EngineContainerdTest, ThePluginsThatSwitchCriOff) {
  struct Case {
    const char* content;
    // The expected entry, or "" when the file leaves CRI on; a disabled_plugins that is a string
    // and not a list also gives "".
    const char* disabled;
  };
  for (const auto& [content, disabled] : std::initializer_list<Case>{
           {"disabled_plugins = [\"cri\"]\n", "cri"},
           {"version = 2\ndisabled_plugins = [\"io.containerd.internal.v1.tracing\", "
            "\"io.containerd.grpc.v1.cri\"]\n",
            "io.containerd.grpc.v1.cri"},
           {"version = 3\ndisabled_plugins = ['io.containerd.cri.v1.runtime']\n",
            "io.containerd.cri.v1.runtime"},
           {"version = 3\ndisabled_plugins = ['io.containerd.cri.v1.images']\n", ""},
           {"version = 2\ndisabled_plugins = []\n", ""},
           {"version = 2\ndisabled_plugins = \"cri\"\n", ""},
           {"version = 2\n", ""},
       }) {
    auto config = load(content);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->DisabledCRIPlugin(), disabled) << content;
  }
}

// No file is not an error: the config starts empty as version 2, and the version line is written
// along with the first runtime.
TEST_F(EngineContainerdTest, AMissingFileBecomesAVersion2File) {
  // tryOpen hands back the Result itself, so the config is reached through two dereferences: one
  // for the Result, one for the pointer in it.
  auto config = tryOpen(path_);
  ASSERT_TRUE(config);
  ASSERT_TRUE((*config)->AddRuntime("zmr", "/usr/bin/vxu-container-runtime", true, {}));
  EXPECT_EQ((*config)->DefaultRuntime(), "zmr");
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

// A file that names no version is read as version 1, and saving writes that version down. Two
// things differ from version 2: enable_cdi goes into the containerd table below the plugin, and
// the executable is stored under both BinaryName and Runtime.
TEST_F(EngineContainerdTest, AFileWithoutVersionIsVersion1) {
  auto config = load("[plugins.cri]\nstream_server_port = \"10010\"\n");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->AddRuntime("zmr", "/usr/bin/vxu-container-runtime", false, {}));
  ASSERT_TRUE(config->Set("enable_cdi", true));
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

// A runc table replaces the built-in values altogether: runtime_type stays at runc.v1 and no
// privileged_without_host_devices is added. The override is merged key by key, so SystemdCgroup
// turns from false to true in zmr while Root, which it does not mention, keeps /run/runc.
TEST_F(EngineContainerdTest, TheRuncRuntimeIsTheTemplateAndOverridesMergeIntoIt) {
  auto config = load(R"(version = 2
[plugins."io.containerd.grpc.v1.cri".containerd.runtimes.runc]
runtime_type = "io.containerd.runc.v1"
[plugins."io.containerd.grpc.v1.cri".containerd.runtimes.runc.options]
BinaryName = "/usr/sbin/runc"
SystemdCgroup = false
Root = "/run/runc"
)");
  ASSERT_TRUE(config);
  const auto overrides =
      std::vector{nlohmann::json::parse(R"({"options": {"SystemdCgroup": true}})")};
  ASSERT_TRUE(config->AddRuntime("zmr", "/usr/bin/vxu-container-runtime", false, overrides));
  const std::string text = saved(*config);
  // The expected text also fixes the key order, which is that of runc's options and not
  // alphabetical.
  EXPECT_THAT(text,
              ::testing::HasSubstr(R"([plugins."io.containerd.grpc.v1.cri".containerd.runtimes.zmr]
runtime_type = "io.containerd.runc.v1"

[plugins."io.containerd.grpc.v1.cri".containerd.runtimes.zmr.options]
BinaryName = "/usr/bin/vxu-container-runtime"
SystemdCgroup = true
Root = "/run/runc"
)"));
  EXPECT_THAT(text, ::testing::HasSubstr("BinaryName = \"/usr/sbin/runc\"\nSystemdCgroup = false\n"
                                         "Root = \"/run/runc\"\n"))
      << "runc itself is unchanged";
}

// An override has to be a JSON object whose values have a TOML form and whose shape fits the
// runtime. In the second case the built-in runtime_type is a string, so an object has nothing to
// merge into.
TEST_F(EngineContainerdTest, OverridesThatCannotApply) {
  struct Case {
    const char* override;
    const char* error;
  };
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

// Once the runtime is gone, a version on its own or with empty tables does not count as content.
// Save then reports 0 bytes and leaves no file at the path, even though the second start had a
// version line and a table.
TEST_F(EngineContainerdTest, AddingThenRemovingLeavesNothing) {
  for (const char* start : {"", "version = 1\n[plugins.cri.containerd]\n"}) {
    auto config = load(start);
    ASSERT_TRUE(config);
    ASSERT_TRUE(config->AddRuntime("zmr", "/rt", true, {}));
    ASSERT_TRUE(config->RemoveRuntime("zmr"));
    EXPECT_EQ(config->DefaultRuntime(), "");
    auto written = config->Save(path_);
    ASSERT_TRUE(written) << written.error().Text();
    EXPECT_EQ(*written, 0);
    EXPECT_FALSE(std::filesystem::exists(path_)) << start;
  }
}

// The default is cleared only when it names the runtime being removed. Clearing it leaves "", not
// another registered runtime.
TEST_F(EngineContainerdTest, RemovingKeepsTheDefaultOfAnotherRuntime) {
  auto config = load("");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->AddRuntime("zmr", "/rt", true, {}));
  ASSERT_TRUE(config->AddRuntime("other", "/other", false, {}));
  ASSERT_TRUE(config->RemoveRuntime("other"));
  EXPECT_EQ(config->DefaultRuntime(), "zmr");
  ASSERT_TRUE(config->RemoveRuntime("zmr"));
  EXPECT_EQ(config->DefaultRuntime(), "");
}

// A version 1 default_runtime table carries no runtime name, so the match is made on its Runtime
// option: it equals the path zmr was added with. Removing zmr has to take this table along, and
// the 0 bytes written show that nothing else was left.
TEST_F(EngineContainerdTest, Version1RemovesTheDefaultRuntimeTableOfTheSameExecutable) {
  auto config = load(R"(version = 1
[plugins.cri.containerd.default_runtime]
runtime_type = "io.containerd.runtime.v1.linux"
[plugins.cri.containerd.default_runtime.options]
Runtime = "/usr/bin/vxu-container-runtime"
)");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->AddRuntime("zmr", "/usr/bin/vxu-container-runtime", false, {}));
  ASSERT_TRUE(config->RemoveRuntime("zmr"));
  auto written = config->Save(path_);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 0);
}

// In version 2 the setting sits directly in the CRI plugin's table, not in the containerd table
// below it as in version 1.
TEST_F(EngineContainerdTest, SetPutsSettingsInTheCriPlugin) {
  auto config = load("version = 2\n");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->Set("enable_cdi", true));
  EXPECT_EQ(saved(*config),
            "version = 2\n\n[plugins.\"io.containerd.grpc.v1.cri\"]\nenable_cdi = true\n");
}

// The version must be a TOML integer from 1 to 3. The string "2" is refused although the message
// prints it just like the number, and 2.5 is not rounded.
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
           {"version = 4\n", "unsupported config version: 4"},
           {"version = 2\n[plugins\n", "failed to load config: toml: line 2"},
       }) {
    auto config = tryLoad(content);
    ASSERT_FALSE(config) << content;
    // Compares the beginning only, because a syntax error goes on with the parser's own words
    // after the line number.
    EXPECT_THAT(config.error().Text(), ::testing::StartsWith(error));
  }
  // An empty path is an error for this engine, while the CRI-O one answers it with an empty
  // config.
  EXPECT_EQ(New({.logger = log_}).error().Text(), "config path is empty");
  EXPECT_EQ(tryOpen(dir_.Root()).error().Text(),
            "failed to load config: config file is a directory");
}

// Each text is valid TOML, so loading succeeds; the wrong type shows up only when AddRuntime needs
// a table there. The three cases put it at different depths: plugins itself, the runtime's entry,
// and the runtime's options.
TEST_F(EngineContainerdTest, AMalformedLayoutIsAnErrorNotACrash) {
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
    // Removal is lenient where adding is strict: a layout that cannot hold the runtime has nothing
    // to remove, which counts as success.
    EXPECT_TRUE(config->RemoveRuntime("zmr"));
  }
}

}  // namespace
}  // namespace vxu::engine::containerd
