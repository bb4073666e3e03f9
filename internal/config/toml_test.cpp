#include "internal/config/toml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "internal/config/comment_defaults.h"

namespace vxu::config {
namespace {

using ::testing::HasSubstr;

// Every test runs as if on a host that is not SUSE, whatever this machine is.
class TomlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = readOSRelease;
    readOSRelease = [] { return std::optional<std::string>("ID=debian\n"); };
  }
  void TearDown() override { readOSRelease = saved_; }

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

constexpr std::string_view defaultFile = R"(#accept-zmr-visible-devices-as-volume-mounts = false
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
path = "vxu-ctk"

[zmr-container-cli]
#debug = "/var/log/vxu-container-toolkit.log"
#ldcache = "/etc/ld.so.cache"
#no-cgroups = false
#path = "/usr/bin/zmr-container-cli"
#root = "/run/zmr/driver"
#user = "root:video"
)";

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
  mode = "cdi"   # a note that stays on no line of its own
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
mode = "cdi"
notes = "# this line is text, not a comment\n"

[vxu-container-runtime.extra.point]
x = 1
y = "two"

[zmr-container-cli]
#debug = "/var/log/vxu-container-toolkit.log"
#ldcache = "/etc/ld.so.cache"
#no-cgroups = false
#path = "/usr/bin/zmr-container-cli"
#root = "/run/zmr/driver"
#user = "root:video"

#the end
)");
}

}  // namespace
}  // namespace vxu::config
