#include "internal/logger/levelled.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "internal/base/unique_fd.h"

namespace vxu::logger {
namespace {

// Captures what a logger writes through a pipe.
class Captured {
 public:
  Captured() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(::pipe(fds), 0);
    readEnd_.Reset(fds[0]);
    writeEnd_.Reset(fds[1]);
  }
  int fd() const { return writeEnd_.Get(); }
  // Everything written so far; the write end is closed so that the read ends.
  std::string take() {
    writeEnd_.Reset();
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(readEnd_.Get(), buffer, sizeof buffer)) > 0)
      out.append(buffer, n);
    return out;
  }

 private:
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
};

TEST(Levelled, TextLinesAboveLevelAreDropped) {
  Captured out;
  {
    Levelled logger(Level::Info, Format::Text, {out.fd()});
    logger.Infof("Command line arguments: {}", "[runc state]");
    logger.Debugf("hidden {}", 1);
    logger.Warning("careful \"quoted\"");
  }
  const std::string text = out.take();
  EXPECT_NE(text.find(R"(level=info msg="Command line arguments: [runc state]")"),
            std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find(R"(level=warning msg="careful \"quoted\"")"), std::string::npos);
}

TEST(Levelled, JsonIsOneObjectPerEntryToEveryOutput) {
  Captured first, second;
  {
    Levelled logger(Level::Debug, Format::Json, {first.fd(), second.fd()});
    logger.Debugf("a <{}>", "b");
    logger.Errorf("c");
  }
  for (std::string text : {first.take(), second.take()}) {
    const auto newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const auto entry = nlohmann::json::parse(text.substr(0, newline));
    EXPECT_EQ(entry["msg"], "a <b>");
    EXPECT_EQ(entry["level"], "debug");
    EXPECT_EQ(nlohmann::json::parse(text.substr(newline + 1))["level"], "error");
  }
}

TEST(Levelled, ReportsCallerWithTrimmedFileName) {
  Captured out;
  {
    Levelled logger(Level::Info, Format::Text, {out.fd()});
    std::string file = __FILE__;
    logger.SetReportCaller(file.substr(0, file.rfind('/') + 1));
    logger.Info("here");
  }
  const std::string text = out.take();
  EXPECT_NE(text.find("file=\"levelled_test.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find("func=\"vxu::logger::{anonymous}::Levelled_ReportsCallerWithTrimmedFileName_"
                      "Test::TestBody()\""),
            std::string::npos)
      << text;
}

TEST(Levelled, LevelCanBeChangedAfterCreation) {
  Captured out;
  {
    Levelled logger(Level::Info, Format::Text, {out.fd()});
    logger.SetLevel(Level::Error);
    logger.Infof("dropped");
    logger.SetLevel(Level::Debug);
    logger.Debugf("kept");
  }
  const std::string text = out.take();
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_NE(text.find("kept"), std::string::npos);
}

TEST(Levelled, NoOutputsDiscards) {
  Levelled logger(Level::Trace, Format::Text, {});
  logger.Errorf("nowhere");
}

}  // namespace
}  // namespace vxu::logger
