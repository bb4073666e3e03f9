// What the tests of the engine packages share: a fixture that loads an engine's file, in a
// temporary tree of its own, through its package.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"
#include "pkg/config/engine/engine.h"
#include "pkg/config/engine/options.h"

namespace vxu::engine::testing {

// The engine's file, named `fileName`, in a temporary directory, loaded by the package's `New`
// with a logger that records.
template <auto newConfig>
class EngineFileTest : public ::testing::Test {
 protected:
  using Loaded = typename std::invoke_result_t<decltype(newConfig), const Options&>::value_type;

  explicit EngineFileTest(const std::string& fileName) : path_(dir_.Path(fileName)) {}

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
    testsupport::WriteText(path_, content);
    return tryOpen(path_);
  }
  Loaded load(const std::string& content) {
    testsupport::WriteText(path_, content);
    return open(path_);
  }
  std::string saved(const EngineConfig& config) {
    auto written = config.Save(path_);
    EXPECT_TRUE(written) << written.error().Text();
    return testsupport::ReadText(path_);
  }

  testsupport::TempTree dir_;
  std::string path_;
  std::shared_ptr<logger::Recorder> log_ = std::make_shared<logger::Recorder>();
};

}  // namespace vxu::engine::testing
