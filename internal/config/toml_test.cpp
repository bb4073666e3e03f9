#include "internal/config/toml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "internal/config/comment_defaults.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::config {
namespace {

using ::testing::HasSubstr;

// Every test runs as if on a host that is not SUSE, whatever this machine is.
class TomlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ReadOSRelease;
    ReadOSRelease = [] { return std::optional<std::string>("ID=debian\n"); };
  }
  void TearDown() override { ReadOSRelease = saved_; }

 private:
  std::function<std::optional<std::string>()> saved_;
};

std::string saved(Toml& tree) {
  std::ostringstream out;
  const auto written = tree.Save(out);
  EXPECT_TRUE(written.has_value());
  EXPECT_EQ(written.value_or(0), out.str().size());
  return out.str();
}

Toml parsed(std::string_view text) {
  auto tree = Toml::Parse(text);
  EXPECT_TRUE(tree.has_value()) << tree.error().Text();
  return tree ? *tree : Toml();
}

// The table that holds nothing but suggestions.
const std::string cliSuggestions = R"([zmr-container-cli]
#debug = "/var/log/vxu-container-toolkit.log"
#ldcache = "/etc/ld.so.cache"
#no-cgroups = false
#path = "/usr/bin/zmr-container-cli"
#root = "/run/zmr/driver"
#user = "root:video"
)";

const std::string defaultFile = R"(#accept-zmr-visible-devices-as-volume-mounts = false
#accept-zmr-visible-devices-envvar-when-unprivileged = true
disable-require = false
#swarm-resource = "DOCKER_RESOURCE_KPX"

[vxu-container-runtime]
#debug = "/var/log/vxu-container-runtime.log"
log-level = "info"
mode = "auto"
runtimes = ["docker-runc", "runc", "crun"]

[vxu-container-runtime.modes.cdi]
annotation-prefixes = ["cdi.k8s.io/"]
default-kind = "qo.com/kpx"
spec-dirs = ["/etc/cdi", "/var/run/cdi"]

[vxu-container-runtime.modes.csv]
mount-spec-path = "/etc/vxu-container-runtime/host-files-for-container.d"

[vxu-ctk]
cdi-tracker-hooks = false
path = "vxu-ctk"

[vxu-device-plugin]
device-plugin-dir = "/var/lib/kubelet/device-plugins"
replicas = 1
resource-name = "qo.com/vxu"
strategy = "envvar"

)" + cliSuggestions;

TEST_F(TomlTest, DefaultTreeIsSavedWithSuggestionsCommentedOut) {
  auto tree = New();
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(saved(*tree), defaultFile);
  // The tree itself now holds the suggestions, commented out and not in effect.
  EXPECT_TRUE(tree->IsCommented("zmr-container-cli.root"));
  EXPECT_EQ(tree->Get("zmr-container-cli.root"), nullptr);
  EXPECT_EQ(tree->Config().value(), GetDefault());
}

TEST_F(TomlTest, SavedFileReadsBackToTheSameFile) {
  Toml tree = parsed(defaultFile);
  EXPECT_TRUE(tree.IsCommented("swarm-resource"));
  EXPECT_TRUE(tree.IsCommented("vxu-container-runtime.debug"));
  EXPECT_EQ(saved(tree), defaultFile);
  EXPECT_EQ(tree.Config().value(), GetDefault());
}

TEST_F(TomlTest, CommentsAndUnknownKeysSurviveARewrite) {
  Toml tree = parsed(R"(# Site configuration, managed by hand.
unknown-top = 0x1F
when = 1979-05-27T07:32:00Z

# The runtime's own settings.
[vxu-container-runtime]
  # Use CDI everywhere.
  mode = "cdi"   # a note that stays on its line
  notes = """
# this line is text, not a comment
"""
#log-level = "debug"

[vxu-container-runtime.extra]
point = { x = 1, y = "two" }

[[plugins]]
name = "a"
# inside an array of tables
[[plugins]]
name = "b"

[empty]
# the end
)");
  EXPECT_EQ(tree.Config()->ZMRContainerRuntimeConfig.Mode, "cdi");
  EXPECT_EQ(tree.Config()->ZMRContainerRuntimeConfig.LogLevel, "info");
  EXPECT_EQ(saved(tree), R"(#accept-zmr-visible-devices-as-volume-mounts = false
#accept-zmr-visible-devices-envvar-when-unprivileged = true
#swarm-resource = "DOCKER_RESOURCE_KPX"
#Site configuration, managed by hand.
unknown-top = 0x1F
when = 1979-05-27T07:32:00Z

[empty]

#inside an array of tables
[[plugins]]
name = "a"

[[plugins]]
name = "b"

#The runtime's own settings.
[vxu-container-runtime]
#debug = "/var/log/vxu-container-runtime.log"
#log-level = "debug"
#Use CDI everywhere.
mode = "cdi" #a note that stays on its line
notes = "# this line is text, not a comment\n"

[vxu-container-runtime.extra.point]
x = 1
y = "two"

)" + cliSuggestions + R"(
#the end
)");
}

TEST_F(TomlTest, CommentsThatLookLikeKeysStayComments) {
  const std::string file = R"([vxu-container-runtime]
# log-level.note = "x"
#mode.deeper = "y"
mode = "legacy"   # trailing

# [vxu-container-runtime.log-level]
# inner = 1
)";
  Toml tree = parsed(file);
  ASSERT_TRUE(tree.Config().has_value()) << tree.Config().error().Text();
  EXPECT_EQ(tree.Config()->ZMRContainerRuntimeConfig.Mode, "legacy");
  EXPECT_EQ(tree.Config()->ZMRContainerRuntimeConfig.LogLevel, "info");
  const std::string text = saved(tree);
  EXPECT_THAT(text, HasSubstr("\n#log-level.note = \"x\"\n#mode.deeper = \"y\"\nmode = \"legacy\" "
                              "#trailing\n"));
  EXPECT_THAT(text, HasSubstr("\n#[vxu-container-runtime.log-level]\n#inner = 1\n"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("\n[vxu-container-runtime.log-level]")));
  // Read again, the file is the same; a key set where only comments were takes their place.
  Toml again = parsed(text);
  EXPECT_EQ(saved(again), text);
  ASSERT_TRUE(again.Set("vxu-container-runtime.log-level", std::string("debug")).has_value());
  EXPECT_EQ(again.Config()->ZMRContainerRuntimeConfig.LogLevel, "debug");
  ASSERT_TRUE(again.Set("vxu-container-runtime.mode", std::string("cdi")).has_value());
  EXPECT_THAT(saved(again), HasSubstr("\nmode = \"cdi\" #trailing\n")) << "Set keeps the comments";
}

TEST_F(TomlTest, DeepNestingIsRefusedBeforeParsing) {
  std::string deep = "[a";
  for (int i = 0; i < 30000; ++i)
    deep += ".a";
  deep += "]\n";
  const auto tree = Toml::Parse(deep, "/etc/vxu-container-runtime/config.toml");
  ASSERT_FALSE(tree.has_value());
  EXPECT_EQ(tree.error().Text(),
            "/etc/vxu-container-runtime/config.toml: TOML nested deeper than 64 levels at line 1");
}

TEST_F(TomlTest, SetGetAndDeleteByDottedKey) {
  Toml tree = parsed("[vxu-container-runtime]\n# about mode\nmode = \"legacy\"\n");
  ASSERT_TRUE(tree.Set("vxu-container-runtime.mode", std::string("cdi")).has_value());
  ASSERT_TRUE(tree.Set("vxu-container-runtime.runtimes", std::vector<std::string>{"runc", "crun"})
                  .has_value());
  ASSERT_TRUE(tree.Set("accept-zmr-visible-devices-as-volume-mounts", true).has_value());
  ASSERT_TRUE(tree.Set("new.table.numbers", std::vector<std::int64_t>{1, 2}).has_value());
  EXPECT_EQ(tree.Get("vxu-container-runtime.mode")->value<std::string>(), "cdi");
  EXPECT_EQ(tree.Get("new.table.numbers")->as_array()->size(), 2u);
  EXPECT_EQ(tree.Get("new.table"), nullptr) << "a table is no value";
  EXPECT_EQ(tree.Get("missing.key"), nullptr);

  const auto config = tree.Config();
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->ZMRContainerRuntimeConfig.Mode, "cdi");
  EXPECT_EQ(config->ZMRContainerRuntimeConfig.Runtimes, (std::vector<std::string>{"runc", "crun"}));
  EXPECT_TRUE(config->AcceptDeviceListAsVolumeMounts);

  const std::string text = saved(tree);
  EXPECT_THAT(text, HasSubstr("#about mode\nmode = \"cdi\"\n")) << "a set key keeps its comment";
  EXPECT_THAT(text, ::testing::StartsWith("accept-zmr-visible-devices-as-volume-mounts = true\n"));
  EXPECT_THAT(text, HasSubstr("[new.table]\nnumbers = [1, 2]\n"));

  tree.Delete("vxu-container-runtime.mode");
  tree.Delete("no.such.key");
  EXPECT_EQ(tree.Get("vxu-container-runtime.mode"), nullptr);
  EXPECT_EQ(tree.Config()->ZMRContainerRuntimeConfig.Mode, "auto");
}

TEST_F(TomlTest, SetRefusesToReplaceOtherKinds) {
  Toml tree = parsed("[vxu-container-runtime]\nlog-level = \"info\"\n");
  const auto below = tree.Set("vxu-container-runtime.log-level.x", true);
  ASSERT_FALSE(below.has_value());
  EXPECT_EQ(below.error().Text(),
            "cannot set vxu-container-runtime.log-level.x: vxu-container-runtime.log-level is not "
            "a table");
  const auto table = tree.Set("vxu-container-runtime", std::string("x"));
  ASSERT_FALSE(table.has_value());
  EXPECT_EQ(table.error().Text(), "cannot set vxu-container-runtime: it is a table");
  EXPECT_EQ(tree.Get("vxu-container-runtime.log-level")->value<std::string>(), "info");
}

TEST_F(TomlTest, SuggestionsReplaceOnlyValuesThatSayNothing) {
  struct Case {
    std::string_view file;
    std::string_view expected;  // a line of the saved file
  };
  const Case cases[] = {
      {"[vxu-container-runtime]\ndebug = \"/var/log/x.log\"\n", "\ndebug = \"/var/log/x.log\"\n"},
      {"[vxu-container-runtime]\ndebug = \"/dev/null\"\n",
       "\n#debug = \"/var/log/vxu-container-runtime.log\"\n"},
      {"swarm-resource = \"\"\n", "\n#swarm-resource = \"DOCKER_RESOURCE_KPX\"\n"},
      {"accept-zmr-visible-devices-envvar-when-unprivileged = false\n",
       "\naccept-zmr-visible-devices-envvar-when-unprivileged = false\n"},
      {"accept-zmr-visible-devices-envvar-when-unprivileged = true\n",
       "\n#accept-zmr-visible-devices-envvar-when-unprivileged = true\n"},
      // Commenting these out would not keep the suggestion but bring back the record's default.
      {"[vxu-container-runtime]\ndebug = \"/var/log/vxu-container-runtime.log\"\n",
       "\ndebug = \"/var/log/vxu-container-runtime.log\"\n"},
      {"swarm-resource = \"DOCKER_RESOURCE_KPX\"\n",
       "\nswarm-resource = \"DOCKER_RESOURCE_KPX\"\n"},
      {"[zmr-container-cli]\nuser = \"root:video\"\n", "\n#user = \"root:video\"\n"},
      {"[zmr-container-cli]\nuser = \"me\"\n", "\nuser = \"me\"\n"},
      // An empty text says nothing only where the record's default is empty too.
      {"[vxu-container-runtime]\ndebug = \"\"\n", "\ndebug = \"\"\n"},
      // A user's own commented-out value is left as it is.
      {"#swarm-resource = \"DOCKER_RESOURCE_X\"\n", "#swarm-resource = \"DOCKER_RESOURCE_X\"\n"},
      // A table held by a value gets no suggestions below it.
      {"zmr-container-cli = 1\n", "\nzmr-container-cli = 1\n"},
  };
  for (const auto& c : cases) {
    Toml tree = parsed(c.file);
    EXPECT_THAT(saved(tree), HasSubstr(c.expected)) << c.file;
  }
}

// Writing what was written gives the same text, the same configuration as the file it came from,
// and every comment stays a comment of the table it stood in.
TEST_F(TomlTest, RewritingAWrittenFileKeepsItsTextAndMeaning) {
  struct Case {
    std::string_view file;
    std::string_view expected;  // lines of the written file
  };
  const Case cases[] = {
      // A commented header above a key in effect is a comment of that key; the commented keys
      // after the key belong to the key's table, not to the commented one.
      {"#[v]\nm = \"\"\n#n = 1\n", "\n#[v]\nm = \"\"\n#n = 1\n"},
      // Only the last of two commented headers takes the commented key below them.
      {"#[x]\n#[S]\n#i=[]", "\n#[x]\n#[S]\n#i = []\n"},
      // A commented-out copy of a key, in effect or commented out, stays right below that key.
      {"e=true\n#e=true", "\ne = true\n#e=true\n"},
      {"disable-require =true\n#disable-require = false\n",
       "\ndisable-require = true\n#disable-require = false\n"},
      {"[t]\ny = 1\n#y = 2\n[b]\nk = 1\n", "\n[t]\ny = 1\n#y = 2\n"},
      {"#d = false\nb = 1\n# the other choice\n#d = true\n",
       "\nb = 1\n#d = false\n#the other choice\n#d = true\n"},
      // A commented-out key with no place where it stands (its name is a table's, or it stands in
      // an array of tables) ends the section, where it is read again as a comment.
      {"[a.b]\nk=1\n[a]\n#b=1\n", "\n[a]\n\n#b=1\n[a.b]\nk = 1\n"},
      {"[[zrr]]\nx=1\n#y=1\n[b]\nk=1\n", "\n[[zrr]]\nx = 1\n\n#y=1\n"},
      {"[[x]] #d = true\n", "\n[[x]]\n\n#d = true\n"},
      // Those lines go above a commented header that an earlier block of them ended with, where
      // they are read again in their section, not as keys of the header's table.
      {"[[m]]\n#-=false\n#[S]\nd=true#d=false", "\n[[m]]\nd = true\n\n#-=false\n#d=false\n#[S]\n"},
      {"[a.b]\nk=1\n[a]\n#b=1\n#[S]\nz=1\n#b=2\n", "\n[a]\nz = 1\n\n#b=1\n#b=2\n#[S]\n[a.b]\n"},
      // A commented header of an array of tables is a comment, not a key holding an array.
      {"[t]\n#[[x]]\n[[x]]\n", "\n#[[x]]\n[[x]]\n"},
      // An empty runtime log path is a value of its own, not the default one.
      {"[vxu-container-runtime]\ndebug=\"\"", "\n[vxu-container-runtime]\ndebug = \"\"\n"},
  };
  for (const auto& c : cases) {
    Toml tree = parsed(c.file);
    const auto record = tree.Config();
    const std::string written = saved(tree);
    EXPECT_THAT(written, HasSubstr(c.expected)) << c.file;
    EXPECT_THAT(written, ::testing::Not(HasSubstr("\n[v]"))) << c.file;
    Toml again = parsed(written);
    EXPECT_EQ(again.Config().value(), record.value()) << c.file;
    EXPECT_EQ(saved(again), written) << c.file;
  }
}

TEST_F(TomlTest, HashInsideAQuotedValueIsKeptAsItIs) {
  Toml tree = parsed("[vxu-ctk]\npath = \"/opt/a # b\"\n");
  const std::string text = saved(tree);
  EXPECT_THAT(text, HasSubstr("path = \"/opt/a # b\"\n"));
  EXPECT_EQ(parsed(text).Config()->ZMRCTKConfig.Path, "/opt/a # b");
}

TEST_F(TomlTest, FileKeysReplaceDefaultsAndOthersStay) {
  const auto config =
      parsed(
          "[vxu-container-runtime]\nmode = \"cdi\"\n[vxu-container-runtime.modes.cdi]\n"
          "spec-dirs = []\n")
          .Config();
  ASSERT_TRUE(config.has_value());
  Config expected = GetDefault();
  expected.ZMRContainerRuntimeConfig.Mode = "cdi";
  expected.ZMRContainerRuntimeConfig.Modes.CDI.SpecDirs.clear();
  EXPECT_EQ(*config, expected);

  const auto plugin = parsed("[vxu-device-plugin]\nreplicas = 8\n").Config();
  ASSERT_TRUE(plugin.has_value());
  EXPECT_EQ(plugin->VXUDevicePluginConfig.Replicas, 8);
  EXPECT_EQ(plugin->VXUDevicePluginConfig.Strategy, "envvar");
}

TEST_F(TomlTest, WrongKindsAreUnmarshalErrors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"disable-require = 1\n", "disable-require: cannot decode integer into bool"},
      {"[vxu-ctk]\npath = true\n", "vxu-ctk.path: cannot decode boolean into string"},
      {"[vxu-container-runtime]\nruntimes = \"runc\"\n",
       "vxu-container-runtime.runtimes: cannot decode string into slice"},
      {"[vxu-container-runtime]\nruntimes = [\"runc\", 1]\n",
       "vxu-container-runtime.runtimes: cannot decode array into slice"},
      {"vxu-ctk = \"x\"\n", "vxu-ctk: cannot decode string into struct"},
      {"[vxu-container-runtime]\nmodes = 3\n",
       "vxu-container-runtime.modes: cannot decode integer into struct"},
      {"[vxu-device-plugin]\nreplicas = \"2\"\n",
       "vxu-device-plugin.replicas: cannot decode string into int"},
      {"[vxu-device-plugin]\nreplicas = 2.5\n",
       "vxu-device-plugin.replicas: cannot decode floating-point into int"},
  };
  for (const auto& [file, detail] : cases) {
    const auto config = parsed(file).Config();
    ASSERT_FALSE(config.has_value()) << file;
    EXPECT_EQ(config.error().Text(), fmt::format("failed to unmarshal config: {}", detail));
  }
}

TEST_F(TomlTest, TextThatIsNotTomlIsAnError) {
  for (const std::string_view text : {"mode = \n", "[table\n", "a = 1\na = 2\n", "{\"json\": 1}"}) {
    const auto tree = Toml::Parse(text, "config.toml");
    ASSERT_FALSE(tree.has_value()) << text;
    // The file, line and column first, as compilers name a place.
    EXPECT_THAT(tree.error().Text(), ::testing::MatchesRegex("config\\.toml:[0-9]+:[0-9]+: .+"))
        << text;
  }
}

// The runtime reads its configuration without the comment-keeping tree; what it reads must be
// what the tree gives, values and errors alike.
TEST_F(TomlTest, LoadConfigReadsWhatTheTreeReads) {
  auto defaults = New();
  ASSERT_TRUE(defaults.has_value());
  std::string deep = "[a";
  for (int i = 0; i < 100; ++i)
    deep += ".a";
  deep += "]\n";
  const std::vector<std::string> texts = {
      saved(*defaults),
      "",
      "[vxu-container-runtime]\nmode = \"cdi\"\nruntimes = [\"crun\"]\n"
      "[vxu-container-runtime.modes.cdi]\nspec-dirs = []\n",
      "vxu-container-runtime.log-level = \"debug\"\nvxu-ctk = { path = \"/x/vxu-ctk\" }\n",
      "[vxu-container-runtime]\nmodes = { csv = { mount-spec-path = \"/m\" } }\n",
      "#[vxu-container-runtime]\n#mode = \"cdi\"\n#debug = \"/tmp/log\"\n[vxu-ctk]\n#path = "
      "\"x\"\n",
      "unknown = 1\n[other]\nkey = \"v\"\n[vxu-container-runtime]\nextra = [1, 2]\n",
      "disable-require = 1\n",
      "[vxu-ctk]\npath = true\n",
      "[vxu-container-runtime]\nruntimes = \"runc\"\n",
      "[vxu-container-runtime]\nruntimes = [\"runc\", 1]\n",
      "vxu-ctk = \"x\"\n",
      "[[vxu-container-runtime]]\nmode = \"cdi\"\n",
      "[vxu-container-runtime]\nmodes = 3\n",
      "mode = \n",
      "a = 1\na = 2\n",
      deep,
  };
  testsupport::TempTree tree;
  const std::string file = tree.Path("config.toml");
  for (const auto& text : texts) {
    testsupport::WriteText(file, text);
    const auto loaded = LoadConfig(file);
    auto parsedTree = New({.configFile = file});
    const auto expected = parsedTree ? parsedTree->Config() : Fail(parsedTree.error());
    ASSERT_EQ(loaded.has_value(), expected.has_value()) << text;
    if (loaded) {
      EXPECT_EQ(*loaded, *expected) << text;
    } else {
      // The runtime's reading also names the value's place in the file.
      EXPECT_THAT(loaded.error().Text(), ::testing::StartsWith(expected.error().Text())) << text;
    }
  }
  EXPECT_EQ(LoadConfig(tree.Path("missing.toml")).value(), GetDefault());
  const auto directory = LoadConfig(tree.MakeDir("dir.toml"));
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().Text(), New({.configFile = tree.Path("dir.toml")}).error().Text());
}

}  // namespace
}  // namespace vxu::config
