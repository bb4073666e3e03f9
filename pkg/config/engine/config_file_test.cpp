/*
 * Checks ConfigFileExists and ReadConfigFile against a temporary directory, with a recorder
 * capturing what they log.
 */
#include "pkg/config/engine/config_file.h"

#include <gtest/gtest.h>

#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::engine {
namespace {

using logger::Level;

TEST(EngineFileTest, AnExistingFileIsReadWhole) {
  testsupport::TempTree dir;
  const std::string path = dir.Path("daemon.json");
  testsupport::WriteText(path, "{\n}");
  logger::Recorder log;
  EXPECT_EQ(ConfigFileExists(path, log, "missing"), true);
  auto content = ReadConfigFile(path, log);
  ASSERT_TRUE(content) << content.error().Text();
  EXPECT_EQ(*content, "{\n}");
  // Comparing the whole list also proves that the existence check logs nothing when the file is
  // there.
  EXPECT_EQ(log.Messages(Level::Info), std::vector<std::string>{"Loading config from " + path});
}

TEST(EngineFileTest, AMissingFileIsLogged) {
  testsupport::TempTree dir;
  logger::Recorder log;
  EXPECT_EQ(ConfigFileExists(dir.Path("absent.toml"), log, "Config file does not exist"), false);
  EXPECT_EQ(log.Messages(Level::Info), std::vector<std::string>{"Config file does not exist"});
  // A missing file is a plain false for ConfigFileExists but an error for ReadConfigFile, so
  // callers ask first.
  EXPECT_FALSE(ReadConfigFile(dir.Path("absent.toml"), log));
}

TEST(EngineFileTest, ADirectoryIsAnError) {
  testsupport::TempTree dir;
  logger::Recorder log;
  // The directory has to come back as an error, since true would send callers on to read it.
  auto exists = ConfigFileExists(dir.Root(), log, "missing");
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().Text(), "config file is a directory");
}

}  // namespace
}  // namespace vxu::engine
