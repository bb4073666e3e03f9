// What the tests of the engine packages share: a temporary directory per test, whole-file reads
// and writes, and a fixture that loads an engine's file through its package.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/logger/recorder.h"
#include "pkg/config/engine/engine.h"
#include "pkg/config/engine/options.h"

namespace vxu::engine::testing {

class TempDir {
 public:
  TempDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            (std::string("vxu-engine-") + test->test_suite_name() + "-" + test->name() + "-" +
             std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The engine's file, named `fileName`, in a temporary directory, loaded by the package's `New`
// with a logger that records.
template <auto newConfig>
class EngineFileTest : public ::testing::Test {
 protected:
  using Loaded =
      typename std::invoke_result_t<decltype(newConfig), const Options&>::value_type;

  explicit EngineFileTest(const std::string& fileName) : path_(dir_ / fileName) {}

  Result<Loaded> tryOpen(const std::string& path) {
    return newConfig({.logger = log_, .path = path});
  }
  Loaded open(const std::string& path) {
    auto config = tryOpen(path);
    EXPECT_TRUE(config) << config.error().Text();
    return config.value_or(nullptr);
  }
  // The configuration of the file once it holds `content`.
  Result<Loaded> tryLoad(const std::string& content) {
    WriteFile(path_, content);
    return tryOpen(path_);
  }
  Loaded load(const std::string& content) {
    WriteFile(path_, content);
    return open(path_);
  }
  std::string saved(const EngineConfig& config) {
    auto written = config.Save(path_);
    EXPECT_TRUE(written) << written.error().Text();
    return ReadFile(path_);
  }

  TempDir dir_;
  std::string path_;
  std::shared_ptr<logger::Recorder> log_ = std::make_shared<logger::Recorder>();
};

}  // namespace vxu::engine::testing
