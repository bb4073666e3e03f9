/*
 * Drives the config command through real command lines against files in a temporary tree. Each run
 * builds a new CLI app, while the recorder and the files last for a whole case, so consecutive
 * runs see earlier changes and their log messages add up. The cases cover what is written and
 * where, what is left untouched on errors, and which messages reach the log.
 */
#include "cmd/vxu-ctk/config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/cli/action.h"
#include "internal/config/toml.h"
#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::ctk::config {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::WriteText;

class ConfigCommand : public ::testing::Test {
 protected:
  // Runs "vxu-ctk ARGS..." with a fresh command line.
  Result<> run(std::vector<std::string> args) const {
    // A new app for each run, so that no option value or count is left over from the one before.
    CLI::App app("test");
    cli::Reach all;
    AddCommand(app, log, all);
    args.insert(args.begin(), "vxu-ctk");
    // These pointers refer to the strings in `args`, so they are taken only after the insertion
    // above, which may move the strings.
    std::vector<const char*> argv;
    for (const auto& arg : args)
      argv.push_back(arg.c_str());
    return cli::RunParse([&] { app.parse(static_cast<int>(argv.size()), argv.data()); });
  }
  // Reads a file back through the configuration loader, so that the cases compare typed values and
  // not text.
  vxu::config::Config load(const fs::path& path) const {
    auto tree = vxu::config::New({.configFile = path});
    EXPECT_TRUE(tree) << tree.error().Text();
    auto record = tree->Config();
    EXPECT_TRUE(record) << record.error().Text();
    return *record;
  }

  // The order matters: `dir` is built from `tree` and `file` from `dir`, and members are
  // initialized as declared.
  testsupport::TempTree tree;
  const fs::path dir{tree.Root()};
  const fs::path file{dir / "config.toml"};
  std::shared_ptr<logger::Recorder> log = std::make_shared<logger::Recorder>();
};

// Covers a whole edit in one run: values set, unknown keys kept, comments of set keys dropped and
// file permissions preserved.
TEST_F(ConfigCommand, InPlaceSetsKeysAndKeepsTheRestOfTheFile) {
  WriteText(file,
            "# site settings\nunknown-key = \"kept\"\n\n[vxu-container-runtime]\n"
            "# the mode\nmode = \"legacy\"\nlog-level = \"debug\"\n");
  ::chmod(file.c_str(), 0600);

  // The first value has blanks around it, which must be trimmed. The mode is given twice and the
  // later "cdi" wins; the last key has no value, which means true for a boolean.
  ASSERT_TRUE(
      run({"config", "-c", file, "--set", " vxu-container-runtime.mode=legacy ", "--set",
           "vxu-container-runtime.mode=cdi", "--set", "vxu-container-runtime.runtimes=crun:runc",
           "--set", "accept-zmr-visible-devices-as-volume-mounts", "-i"}));

  const auto record = load(file);
  EXPECT_EQ(record.ZMRContainerRuntimeConfig.Mode, "cdi");
  EXPECT_EQ(record.ZMRContainerRuntimeConfig.Runtimes, (std::vector<std::string>{"crun", "runc"}));
  // Not named by a --set, so the value in the file stays.
  EXPECT_EQ(record.ZMRContainerRuntimeConfig.LogLevel, "debug");
  EXPECT_TRUE(record.AcceptDeviceListAsVolumeMounts);
  const std::string text = ReadText(file);
  EXPECT_NE(text.find("unknown-key = \"kept\""), std::string::npos) << text;
  EXPECT_EQ(text.find("# the mode"), std::string::npos) << "a set key carries no comment";
  struct stat info {};
  ::stat(file.c_str(), &info);
  // The mask leaves only the permission bits; rewriting the file must not widen 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600);
}

// In the first two cases a valid setting comes before the bad one, and even that must not reach
// the file.
TEST_F(ConfigCommand, RejectedSetWritesNothing) {
  WriteText(file, "[vxu-container-runtime]\nmode = \"legacy\"\n");
  const std::string before = ReadText(file);
  // The first case shows the comma at work: "crun" arrives as a setting of its own and is refused
  // as an unknown field.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--set", "vxu-container-runtime.runtimes=runc,crun"},
       "invalid --set option crun: invalid config option: undefined field: \"crun\""},
      {{"--set", "vxu-container-runtime.mode=cdi", "--set", "vxu-container-runtime.log-level"},
       "invalid --set option vxu-container-runtime.log-level: invalid format: expected key=value; "
       "got vxu-container-runtime.log-level"},
      {{"--set", "vxu-container-runtime.modes=x"},
       "invalid --set option vxu-container-runtime.modes=x: unsupported type for "
       "[vxu-container-runtime.modes x] (struct)"},
      {{"--set-list-separator", "", "--set", "vxu-container-runtime.mode=cdi"},
       "set-list-separator must be set"},
      {{"--set", "vxu-container-runtime.mode=cdx"},
       "invalid --set option vxu-container-runtime.mode=cdx: invalid value: "
       "vxu-container-runtime.mode takes \"auto\", \"legacy\" or \"cdi\", not \"cdx\""},
  };
  for (const auto& c : cases) {
    // Run with -i, so that a write that slipped through would change the file compared below.
    std::vector<std::string> args{"config", "--config-file", file, "-i"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto got = run(args);
    ASSERT_FALSE(got) << c.message;
    EXPECT_EQ(got.error().Text(), c.message);
    EXPECT_EQ(ReadText(file), before);
  }
}

TEST_F(ConfigCommand, SeparatorIsCheckedBeforeTheFileIsRead) {
  // A directory under the file's name exists but cannot be read as a configuration, so loading it
  // is sure to fail.
  fs::create_directory(file);
  auto unreadable = run({"config", "-c", file});
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().Text().starts_with("unable to create config: "))
      << unreadable.error().Text();
  // The same directory with an empty separator gives the separator's error, which shows that this
  // check came first.
  auto separator = run({"config", "-c", file, "--set-list-separator="});
  ASSERT_FALSE(separator);
  EXPECT_EQ(separator.error().Text(), "set-list-separator must be set");
}

// With both flags given the configuration file is changed and the other file is not even created.
TEST_F(ConfigCommand, InPlaceWinsOverOutput) {
  WriteText(file, "[vxu-container-runtime]\n");
  const fs::path other = dir / "other.toml";
  ASSERT_TRUE(run({"config", "-c", file, "--set", "vxu-container-runtime.mode=cdi", "--in-place",
                   "--output", other}));
  EXPECT_EQ(load(file).ZMRContainerRuntimeConfig.Mode, "cdi");
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(ConfigCommand, OutputFileLeavesTheConfigurationAlone) {
  WriteText(file, "[vxu-container-runtime]\nmode = \"legacy\"\n");
  // The folders new/dir do not exist yet; writing has to create them.
  const fs::path other = dir / "new/dir/out.toml";
  ASSERT_TRUE(run(
      {"config", "-c", file, "--set", "vxu-container-runtime.debug=/var/log/x.log", "-o", other}));
  const auto written = load(other);
  EXPECT_EQ(written.ZMRContainerRuntimeConfig.Mode, "legacy");
  EXPECT_EQ(written.ZMRContainerRuntimeConfig.DebugFilePath, "/var/log/x.log");
  // Compared as text, so that a mere reformatting of the source would be noticed too.
  EXPECT_EQ(ReadText(file), "[vxu-container-runtime]\nmode = \"legacy\"\n");
}

TEST_F(ConfigCommand, StandardErrorNamesTheFileRead) {
  WriteText(file, "[vxu-container-runtime]\nmode = \"cdi\"\n");
  ASSERT_TRUE(run({"config", "-c", file, "-o", dir / "out.toml"}));
  // One message only: a named file that exists is reported once, without warnings about its
  // values.
  EXPECT_EQ(log->Messages(logger::Level::Info),
            std::vector<std::string>{"Loading config from " + file.string()});

  // Without --config the default file, which may be missing.
  const fs::path home = dir / "home";
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  // The variable has to be set during the run because the default path is worked out while the
  // command is being built.
  auto defaults = run({"config", "-o", dir / "defaults.toml"});
  ::unsetenv("XDG_CONFIG_HOME");
  // Checked only after the variable is removed, so a failure here does not leave it set for later
  // cases.
  ASSERT_TRUE(defaults);
  EXPECT_EQ(log->Messages(logger::Level::Info).back(),
            "Config file " + (home / "vxu-container-runtime/config.toml").string() +
                " does not exist; using the defaults");
  // A missing default file gives exactly the built-in defaults.
  EXPECT_EQ(load(dir / "defaults.toml"), vxu::config::GetDefault());
}

// Only the mode is named in the warning; the log level "DEBUG" passes.
TEST_F(ConfigCommand, ValuesThatTheProgramsRefuseAreNamedOnReading) {
  WriteText(file, "[vxu-container-runtime]\nmode = \"cdx\"\nlog-level = \"DEBUG\"\n");
  ASSERT_TRUE(run({"config", "-c", file, "-o", dir / "out.toml"}));
  EXPECT_EQ(
      log->Messages(logger::Level::Warn),
      std::vector<std::string>{
          file.string() + ": vxu-container-runtime.mode = \"cdx\" is not a value the toolkit takes "
                          "(\"auto\", \"legacy\" or \"cdi\"); set one with vxu-ctk config --set "
                          "vxu-container-runtime.mode=VALUE --in-place"});

  // This run still reads "cdx" and warns a second time before it mends the file, so the run after
  // it finds nothing to report: 1 + 1 + 0 = 2 warnings.
  ASSERT_TRUE(run({"config", "-c", file, "--set", "vxu-container-runtime.mode=legacy", "-i"}));
  ASSERT_TRUE(run({"config", "-c", file}));
  EXPECT_EQ(log->Messages(logger::Level::Warn).size(), 2u)
      << "the second run warned, not the third";
}

// Each spelling of the flag counts as naming the file, so none falls back to the defaults, and -i
// does not create the file.
TEST_F(ConfigCommand, AConfigFileNamedThatDoesNotExistIsAnError) {
  const fs::path missing = dir / "missing.toml";
  for (const char* flag : {"-c", "--config", "--config-file"}) {
    auto got = run({"config", flag, missing, "--set", "vxu-container-runtime.mode=cdi", "-i"});
    ASSERT_FALSE(got) << flag;
    EXPECT_EQ(got.error().Text(),
              "unable to create config: open " + missing.string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(missing)) << flag;
  }
}

// The three names must lead to the same subcommand; the file each one writes is loaded and
// compared with the built-in defaults.
TEST_F(ConfigCommand, DefaultWritesTheDefaultsUnderEveryName) {
  for (const char* name : {"default", "create-default", "generate-default"}) {
    const fs::path out = dir / (std::string(name) + ".toml");
    ASSERT_TRUE(run({"config", name, "-o", out})) << name;
    EXPECT_EQ(load(out), vxu::config::GetDefault()) << name;
  }
}

}  // namespace
}  // namespace vxu::ctk::config
