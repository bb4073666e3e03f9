#include "pkg/config/engine/config_file.h"

#include <gtest/gtest.h>

#include "internal/logger/recorder.h"
#include "pkg/config/engine/files_test.h"

namespace vxu::engine {
namespace {

using logger::Level;

TEST(EngineFileTest, AnExistingFileIsReadWhole) {
  testing::TempDir dir;
  const std::string path = dir / "daemon.json";
  testing::WriteFile(path, "{\n}");
  logger::Recorder log;
  EXPECT_EQ(ConfigFileExists(path, log, "missing"), true);
  auto content = ReadConfigFile(path, log);
  ASSERT_TRUE(content) << content.error().Text();
  EXPECT_EQ(*content, "{\n}");
  EXPECT_EQ(log.Messages(Level::Info), std::vector<std::string>{"Loading config from " + path});
}

TEST(EngineFileTest, AMissingFileIsLogged) {
  testing::TempDir dir;
  logger::Recorder log;
  EXPECT_EQ(ConfigFileExists(dir / "absent.toml", log, "Config file does not exist"), false);
  EXPECT_EQ(log.Messages(Level::Info), std::vector<std::string>{"Config file does not exist"});
  EXPECT_FALSE(ReadConfigFile(dir / "absent.toml", log));
}

TEST(EngineFileTest, ADirectoryIsAnError) {
  testing::TempDir dir;
  logger::Recorder log;
  auto exists = ConfigFileExists(dir.path(), log, "missing");
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().Text(), "config file is a directory");
}

}  // namespace
}  // namespace vxu::engine
