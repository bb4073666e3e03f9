/*
 * Tests where the configuration file is looked for, how missing, mistyped and unreadable files are
 * told apart, and the JSON form of the record. XDG_CONFIG_HOME is pointed at a temporary tree for
 * GetConfig, while New is given its paths directly. GetDefault is the baseline for the expected
 * records, so most cases state only what differs from it.
 */
#include "internal/config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/base/json_text.h"
#include "internal/config/testing_env.h"
#include "internal/config/toml.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::config {
namespace {

using testing::ScopedEnv;

TEST(ConfigFilePath, FollowsXdgConfigHomeWhenSetAndNotEmpty) {
  // In "/tmp//y/../x/." the doubled slash collapses, "y/.." cancels out and the final dot drops,
  // which leaves /tmp/x. An empty variable and an unset one, given as nullopt, lead to the same
  // path under /etc.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"/tmp/x", "/tmp/x/vxu-container-runtime/config.toml"},
      {"/tmp/x/", "/tmp/x/vxu-container-runtime/config.toml"},
      {"/tmp//y/../x/.", "/tmp/x/vxu-container-runtime/config.toml"},
      {"relative", "relative/vxu-container-runtime/config.toml"},
      {"", "/etc/vxu-container-runtime/config.toml"},
      {std::nullopt, "/etc/vxu-container-runtime/config.toml"},
  };
  for (const auto& [home, expected] : cases) {
    ScopedEnv env("XDG_CONFIG_HOME", home);
    EXPECT_EQ(GetConfigFilePath(), expected) << home.value_or("(unset)");
  }
}

TEST(GetConfig, ReadsTheFileUnderXdgConfigHomeOnly) {
  testsupport::TempTree tree;
  ScopedEnv env("XDG_CONFIG_HOME", tree.Root());
  // Nothing there: the defaults, whatever /etc holds.
  ASSERT_EQ(GetConfig().value(), GetDefault());

  testsupport::WriteText(tree.Path("vxu-container-runtime/config.toml"),
                         "[vxu-container-runtime]\nmode = \"legacy\"\n");
  // The file sets mode alone, so comparing whole records also shows that the keys it leaves out
  // kept their defaults.
  Config expected = GetDefault();
  expected.ZMRContainerRuntimeConfig.Mode = "legacy";
  EXPECT_EQ(GetConfig().value(), expected);

  // Overwriting the file and calling again also shows that GetConfig does not hold on to an
  // earlier result. The expected place is 2:8 because "mode = " fills seven columns of the second
  // line and the value stands in the eighth.
  testsupport::WriteText(tree.Path("vxu-container-runtime/config.toml"),
                         "[vxu-container-runtime]\nmode = 1\n");
  const auto wrong = GetConfig();
  ASSERT_FALSE(wrong.has_value());
  // The value's place in the file follows, for the administrator to find it.
  EXPECT_EQ(wrong.error().Text(),
            fmt::format("failed to unmarshal config: vxu-container-runtime.mode: cannot decode "
                        "integer into string ({}:2:8)",
                        tree.Path("vxu-container-runtime/config.toml")));
}

TEST(New, MissingFileGivesTheDefaultTreeAndOtherFailuresAreErrors) {
  testsupport::TempTree tree;
  // The directory "none" does not exist either, so a missing parent counts as a missing file.
  const auto missing = New({.configFile = tree.Path("none/config.toml")});
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->Config().value(), GetDefault());

  // Something does exist at this path, so the defaults must not quietly take its place as they do
  // for a missing file.
  const auto directory = New({.configFile = tree.MakeDir("config.toml")});
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().Text(), fmt::format("failed to load specified config file: read {}: "
                                                  "Is a directory",
                                                  tree.Path("config.toml")));
  ASSERT_EQ(directory.error().Causes().size(), 1u);

  // A FIFO would block the reader, a device would be read without end.
  ASSERT_EQ(::mkfifo(tree.Path("fifo.toml").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", tree.Path("zero.toml"));
  for (const char* name : {"fifo.toml", "zero.toml"}) {
    const auto special = New({.configFile = tree.Path(name)});
    ASSERT_FALSE(special.has_value()) << name;
    EXPECT_EQ(special.error().Text(),
              fmt::format("failed to load specified config file: read {}: not a regular file",
                          tree.Path(name)));
  }
  // 17 << 20 is 17825792 bytes, one MiB over the limit of 16777216. The content is a single long
  // TOML comment, so its size is the only reason to refuse it.
  std::string large(17 << 20, '#');
  testsupport::WriteText(tree.Path("large.toml"), large);
  const auto tooLarge = New({.configFile = tree.Path("large.toml")});
  ASSERT_FALSE(tooLarge.has_value());
  EXPECT_EQ(tooLarge.error().Text(),
            fmt::format(
                "failed to load specified config file: read {}: file is larger than 16777216 bytes",
                tree.Path("large.toml")));

  testsupport::WriteText(tree.Path("bad.toml"), "this is not toml\n");
  const auto bad = New({.configFile = tree.Path("bad.toml")});
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error().Text(), ::testing::StartsWith(tree.Path("bad.toml") + ":1:"));
}

TEST(ToJson, UsesTheRecordsFieldNamesInDeclarationOrder) {
  // The text is compared as a whole, so a field renamed, added or moved in the table, or a changed
  // default, shows up here. The names are the record's own, such as "DebugFilePath", not TOML keys
  // such as "debug".
  EXPECT_EQ(DumpJson(ToJson(GetDefault())),
            R"({"DisableRequire":false,"SwarmResource":"","AcceptEnvvarUnprivileged":true,)"
            R"("AcceptDeviceListAsVolumeMounts":false,"ZMRCTKConfig":{"Path":"vxu-ctk",)"
            R"("CDITrackerHooks":false},)"
            R"("ZMRContainerRuntimeConfig":{"DebugFilePath":"/dev/null","LogLevel":"info",)"
            R"("Runtimes":["docker-runc","runc","crun"],"Mode":"auto","Modes":{"CSV":)"
            R"({"MountSpecPath":"/etc/vxu-container-runtime/host-files-for-container.d"},)"
            R"("CDI":{"SpecDirs":["/etc/cdi","/var/run/cdi"],"DefaultKind":"qo.com/kpx",)"
            R"("AnnotationPrefixes":["cdi.k8s.io/"]}}},)"
            R"("VXUDevicePluginConfig":{"ResourceName":"qo.com/vxu",)"
            R"("PluginDir":"/var/lib/kubelet/device-plugins","Replicas":1,"Strategy":"envvar"}})");
}

}  // namespace
}  // namespace vxu::config
