/*
 * Fixes how the command line of a runtime call is read, with argument lists that start with the
 * program's name as a real one does. A table covers parseArgs, including the cases where a value
 * swallows the next flag or the scan stops early. The version check and the choice of level have
 * tests of their own, since both can be called without a full parse.
 */
#include "internal/runtime/args.h"

#include <gtest/gtest.h>

namespace vxu::runtime {
namespace {

using Args = std::vector<std::string>;

TEST(ParseArgs, Cases) {
  struct Case {
    const char* name;
    Args args;
    // In field order: file, format, debug, version.
    LoggerFlags want;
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
      {"words without dashes are not flags",
       {"runc", "log", "/a", "debug"},
       {"", "", false, false}},
      {"other flags ignored",
       {"runc", "--root", "/run/runc", "--logs", "x"},
       {"", "", false, false}},
  };
  // The fields are compared one by one, with the case's name in the message, so a failure tells
  // which flag of which case went wrong.
  for (const auto& c : cases) {
    const LoggerFlags got = parseArgs(c.args);
    EXPECT_EQ(got.file, c.want.file) << c.name;
    EXPECT_EQ(got.format, c.want.format) << c.name;
    EXPECT_EQ(got.debug, c.want.debug) << c.name;
    EXPECT_EQ(got.version, c.want.version) << c.name;
  }
}

// The name must match in full after the dashes are removed, so "--versions" and "-v" do not count,
// while a joined value such as "=1" is disregarded.
TEST(HasVersionFlag, NeedsADashAndTheName) {
  EXPECT_TRUE(hasVersionFlag({"runc", "--version"}));
  EXPECT_TRUE(hasVersionFlag({"runc", "-version=1"}));
  EXPECT_TRUE(hasVersionFlag({"runc", "--log", "x", "---version"}));
  EXPECT_FALSE(hasVersionFlag({"runc", "version"}));
  EXPECT_FALSE(hasVersionFlag({"runc", "--versions", "-v"}));
}

// An unknown name gives a usable level and an error together, so a caller can go on at info and
// still report it. The empty name is unknown as well.
TEST(GetLevel, DebugFlagWinsAndUnknownNamesFallBackToInfo) {
  LoggerFlags plain;
  EXPECT_EQ(plain.getLevel("WARNING").first, logger::Level::Warn);
  EXPECT_EQ(plain.getLevel("trace").first, logger::Level::Trace);
  const auto [level, err] = plain.getLevel("verbose");
  EXPECT_EQ(level, logger::Level::Info);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "invalid log-level 'verbose'");
  EXPECT_TRUE(plain.getLevel("").second);

  LoggerFlags debug{.debug = true};
  EXPECT_EQ(debug.getLevel("error").first, logger::Level::Debug);
  // The same name that failed above raises no error here, because debug decides first.
  EXPECT_FALSE(debug.getLevel("verbose").second);
}

}  // namespace
}  // namespace vxu::runtime
