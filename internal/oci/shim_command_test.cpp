#include "internal/oci/shim_command.h"

#include <gtest/gtest.h>

namespace vxu::oci {
namespace {

using Args = std::vector<std::string>;

TEST(ShimCommand, BundleOptionFormsAndLastWins) {
  const std::pair<Args, std::string> cases[] = {
      {{"runc", "create", "-b", "/x", "c1"}, "/x"},
      {{"runc", "create", "--bundle", "/x", "c1"}, "/x"},
      {{"runc", "create", "--bundle=/x", "c1"}, "/x"},
      {{"runc", "create", "-b=/x", "c1"}, "/x"},
      {{"runc", "create", "-b", "/x", "--bundle=/y", "c1"}, "/y"},
      {{"runc", "create", "--bundle=", "c1"}, ""},
      {{"runc", "create", "---b", "/x", "c1"}, "/x"},
      {{"runc", "create", "--bundles", "/x", "-B", "/y", "c1"}, ""},
      {{"runc", "create", "c1"}, ""},
  };
  for (const auto& [args, want] : cases) {
    const auto got = ParseShimCommand(args).bundle;
    ASSERT_TRUE(got) << args.back();
    EXPECT_EQ(*got, want);
  }
  for (const Args& bare : {Args{"runc", "create", "c1", "--bundle"}, Args{"runc", "-b"}}) {
    const auto got = ParseShimCommand(bare).bundle;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "bundle option requires an argument");
  }
}

TEST(ShimCommand, CreateIsAWordThatIsNoBundleValue) {
  const std::pair<Args, bool> cases[] = {
      {{"runc", "create", "c1"}, true},
      {{"runc", "--bundle", "create", "create", "c1"}, true},
      {{"runc", "--bundle", "create", "start", "c1"}, false},
      {{"runc", "--bundle=create", "create", "c1"}, true},
      {{"runc", "--bundle=create", "start", "c1"}, false},
      {{"runc", "-b", "-b", "create", "c1"}, true},
      {{"runc", "start", "create"}, true},
      {{"runc", "--create", "c1"}, false},
      {{}, false},
  };
  for (const auto& [args, want] : cases) {
    EXPECT_EQ(ParseShimCommand(args).create, want) << fmt::format("{}", fmt::join(args, " "));
  }
}

TEST(ShimCommand, GlobalOptionsSubcommandAndContainer) {
  struct Case {
    Args args;
    std::vector<std::string> globals;
    std::string root;
    std::string subcommand;
    size_t index;
  } cases[] = {
      {{"runc", "--root", "/run/r", "--log=/l", "--systemd-cgroup", "exec", "--process", "p", "c1"},
       {"--root", "/run/r", "--log=/l", "--systemd-cgroup"},
       "/run/r",
       "exec",
       5},
      {{"runc", "-root=/a", "--log-format", "json", "state", "c1"},
       {"-root=/a", "--log-format", "json"},
       "/a",
       "state",
       4},
      // A switch that the shim does not know is taken for a switch.
      {{"crun", "--debug", "--cgroup-manager", "systemd", "--x", "start", "c1"},
       {"--debug", "--cgroup-manager", "systemd", "--x"},
       "",
       "start",
       5},
      {{"runc", "--root"}, {"--root"}, "", "", 2},
      {{"runc"}, {}, "", "", 1},
      {{}, {}, "", "", 0},
  };
  for (const auto& c : cases) {
    const auto got = ParseShimCommand(c.args);
    const std::string line = fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_EQ(got.globalOptions, c.globals) << line;
    EXPECT_EQ(got.root, c.root) << line;
    EXPECT_EQ(got.subcommand, c.subcommand) << line;
    EXPECT_EQ(got.subcommandIndex, c.index) << line;
    EXPECT_EQ(got.args, c.args) << line;
    EXPECT_EQ(got.containerId, c.args.empty() ? "" : c.args.back()) << line;
  }
}

TEST(ShimCommand, LogOptions) {
  struct Case {
    const char* name;
    Args args;
    LogOptions want;
  } cases[] = {
      {"value joined by =",
       {"runc", "--log=/l", "--log-format=json", "create"},
       {"/l", "json", false, false}},
      {"value as next argument",
       {"runc", "--log", "/l", "--log-format", "json", "state", "c"},
       {"/l", "json", false, false}},
      {"one or three dashes",
       {"runc", "-log", "/a", "---log-format", "text"},
       {"/a", "text", false, false}},
      {"log followed by debug takes it as the file",
       {"runc", "--log", "--debug", "create"},
       {"--debug", "", false, false}},
      {"log as last argument is ignored",
       {"runc", "create", "c1", "--log"},
       {"", "", false, false}},
      {"debug and version with = still count",
       {"runc", "--debug=false", "-version=x"},
       {"", "", true, true}},
      {"later value replaces earlier",
       {"runc", "--log", "/a", "--log=/b"},
       {"/b", "", false, false}},
      {"scan stops once all four are found",
       {"runc", "--debug", "--version", "--log", "/a", "--log-format", "json", "--log", "/b"},
       {"/a", "json", true, true}},
      {"words without dashes are not options",
       {"runc", "log", "/a", "debug"},
       {"", "", false, false}},
      {"other options ignored",
       {"runc", "--root", "/run/runc", "--logs", "x"},
       {"", "", false, false}},
  };
  for (const auto& c : cases) {
    const LogOptions got = ParseShimCommand(c.args).log;
    EXPECT_EQ(got.file, c.want.file) << c.name;
    EXPECT_EQ(got.format, c.want.format) << c.name;
    EXPECT_EQ(got.debug, c.want.debug) << c.name;
    EXPECT_EQ(got.version, c.want.version) << c.name;
  }
}

// The version is printed for --version anywhere, even where the logging scan took it for the
// log file's name (and so opens that file).
TEST(ShimCommand, VersionNeedsADashAndTheName) {
  const std::pair<Args, bool> cases[] = {
      {{"runc", "--version"}, true},
      {{"runc", "-version=1"}, true},
      {{"runc", "--log", "x", "---version"}, true},
      {{"runc", "version"}, false},
      {{"runc", "--versions", "-v"}, false},
  };
  for (const auto& [args, want] : cases)
    EXPECT_EQ(ParseShimCommand(args).version, want) << fmt::format("{}", fmt::join(args, " "));
  const auto taken = ParseShimCommand({"runc", "--log", "--version", "state", "c1"});
  EXPECT_TRUE(taken.version);
  EXPECT_FALSE(taken.log.version);
  EXPECT_EQ(taken.log.file, "--version");
}

TEST(LogOptions, DebugWinsAndUnknownNamesFallBackToInfo) {
  LogOptions plain;
  EXPECT_EQ(plain.LogLevel("WARNING").first, logger::Level::Warn);
  EXPECT_EQ(plain.LogLevel("trace").first, logger::Level::Trace);
  const auto [level, err] = plain.LogLevel("verbose");
  EXPECT_EQ(level, logger::Level::Info);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "invalid log-level 'verbose'");
  EXPECT_TRUE(plain.LogLevel("").second);

  LogOptions debug{.debug = true};
  EXPECT_EQ(debug.LogLevel("error").first, logger::Level::Debug);
  EXPECT_FALSE(debug.LogLevel("verbose").second);
}

}  // namespace
}  // namespace vxu::oci
