/*
 * Runs the levelled logger against real pipes and a temporary file and checks the bytes that
 * arrive. The usual pattern is to build a Captured, log inside an inner scope so that the logger
 * is destroyed, and then call take(), which closes the write end and drains the pipe. That order
 * matters because the logger only borrows its descriptors and writes out held entries on
 * destruction. Tests that look at output while the logger still lives use available() instead.
 */
#include "internal/logger/levelled.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <source_location>
#include <vector>

#include "internal/base/gofmt.h"
#include "internal/base/json_text.h"
#include "internal/base/unique_fd.h"

namespace vxu::logger {
namespace {

// Captures what a logger writes through a pipe.
class Captured {
 public:
  Captured() {
    int fds[2] = {-1, -1};
    // Without O_NONBLOCK, available() would hang on an empty pipe whose write end is still open;
    // with it, the read fails at once and the loop there ends.
    EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    // Room for more than a logger holds back before it writes anyway.
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    readEnd_.Reset(fds[0]);
    writeEnd_.Reset(fds[1]);
  }
  int fd() const { return writeEnd_.Get(); }
  // What has been written so far, without waiting for more.
  std::string available() {
    std::string out;
    char buffer[4096];
    ssize_t n;
    // Ends on 0, when the write end is closed and the pipe is drained, and on -1, when the pipe is
    // merely empty for now. Reading consumes the bytes, so a later call returns only what was
    // written since.
    while ((n = ::read(readEnd_.Get(), buffer, sizeof buffer)) > 0)
      out.append(buffer, n);
    return out;
  }
  // Everything written so far; the write end is closed so that the read ends.
  std::string take() {
    // fd() is no longer usable after this, so a logger writing to it has to be finished first.
    writeEnd_.Reset();
    return available();
  }

 private:
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
};

TEST(Levelled, TextLinesAboveLevelAreDropped) {
  Captured out;
  {
    // Info is 4: the debug entry (5) is above it and dropped, while the warning (3) is kept.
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
  // Both pipes are drained once, and each has to hold the full pair of entries by itself.
  for (std::string text : {first.take(), second.take()}) {
    const auto newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const auto entry = nlohmann::json::parse(text.substr(0, newline));
    // Parsing undoes any escaping of "<" and ">", so this checks the value only;
    // EntriesAreWrittenExactly checks the bytes.
    EXPECT_EQ(entry["msg"], "a <b>");
    EXPECT_EQ(entry["level"], "debug");
    // The parser takes the final newline as whitespace but throws on further content, so this also
    // proves that there is no third entry.
    EXPECT_EQ(nlohmann::json::parse(text.substr(newline + 1))["level"], "error");
  }
}

TEST(Levelled, ReportsCallerWithTrimmedFileName) {
  Captured out;
  {
    Levelled logger(Level::Info, Format::Text, {out.fd()});
    std::string file = __FILE__;
    // The prefix keeps its trailing slash, so "a/b/levelled_test.cpp" is reported as
    // "levelled_test.cpp". Without a slash in the path, npos + 1 wraps to 0 and the prefix is
    // empty.
    logger.SetReportCaller(file.substr(0, file.rfind('/') + 1));
    logger.Info("here");
  }
  const std::string text = out.take();
  EXPECT_NE(text.find("file=\"levelled_test.cpp:"), std::string::npos) << text;
  // The function name is spelled as GCC's source_location gives it, around the class that the TEST
  // macro generates.
  EXPECT_NE(text.find("func=\"vxu::logger::{anonymous}::Levelled_ReportsCallerWithTrimmedFileName_"
                      "Test::TestBody()\""),
            std::string::npos)
      << text;
}

// On the journal's stream each entry starts with its syslog priority; anywhere else it does not,
// even while the variable names another stream.
TEST(Levelled, EntriesOnTheJournalStreamCarryTheirPriority) {
  Captured journal, other;
  struct stat info {};
  ASSERT_EQ(::fstat(journal.fd(), &info), 0);
  // JOURNAL_STREAM names the journal's stream as device and inode number, so this pipe poses as
  // the journal. The variable is set before the logger is built and removed once it is gone, which
  // keeps it out of later tests.
  const std::string stream = fmt::format("{}:{}", info.st_dev, info.st_ino);
  ASSERT_EQ(::setenv("JOURNAL_STREAM", stream.c_str(), 1), 0);
  {
    Levelled logger(Level::Debug, Format::Text, {journal.fd(), other.fd()});
    logger.Errorf("broken");
    logger.Warningf("odd");
    logger.Infof("fine");
    logger.Debugf("detail");
  }
  ::unsetenv("JOURNAL_STREAM");
  std::vector<std::string> prefixes;
  const std::string text = journal.take();
  // Steps from line start to line start. The text has to end in a newline: the last step then
  // lands on text.size() and stops the loop.
  for (size_t start = 0; start < text.size(); start = text.find('\n', start) + 1)
    prefixes.push_back(text.substr(start, 3));
  // Syslog severities: 3 error, 4 warning, 6 informational, 7 debug.
  EXPECT_EQ(prefixes, (std::vector<std::string>{"<3>", "<4>", "<6>", "<7>"})) << text;
  EXPECT_TRUE(other.take().starts_with("time=")) << "a stream that is not the journal's";
}

TEST(Levelled, LevelCanBeChangedAfterCreation) {
  Captured out;
  {
    Levelled logger(Level::Info, Format::Text, {out.fd()});
    // The level is consulted at each call, so the same logger first drops an info entry (4 above
    // 2) and then keeps a debug entry (5 against 5).
    logger.SetLevel(Level::Error);
    logger.Infof("dropped");
    logger.SetLevel(Level::Debug);
    logger.Debugf("kept");
  }
  const std::string text = out.take();
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_NE(text.find("kept"), std::string::npos);
}

// Entries are written exactly as the formats say, whatever the message holds: plain text that
// both formats copy as it is, each byte that one of them escapes, and text that is not UTF-8.
TEST(Levelled, EntriesAreWrittenExactly) {
  const std::vector<std::string> messages = {
      "selected drm nodes from bus 0000:05:00.0: [/dev/dri/card2 /dev/dri/renderD130]",
      "",
      "a \"b\" <c> & d\\ \n\t\xff \u00e9",
      "<",
      "tab\there",
      "del\x7f",
  };
  std::string file = __FILE__;
  const std::string prefix = file.substr(0, file.rfind('/') + 1);
  // Six messages, two formats, with and without caller: 24 combinations, each with its own pipe
  // and logger so that the output is exactly one entry.
  for (const auto& message : messages) {
    for (const auto format : {Format::Text, Format::Json}) {
      for (const bool caller : {false, true}) {
        Captured out;
        std::uint_least32_t line = 0;
        {
          Levelled logger(Level::Info, format, {out.fd()});
          if (caller)
            logger.SetReportCaller(prefix);
          // The Warning call must stay on the very next line: its default argument records the
          // line of the call, and the expected "file" value is built from this number.
          line = std::source_location::current().line() + 1;
          logger.Warning(message);
        }
        const std::string text = out.take();
        // The timestamp is the one part that the test cannot know beforehand.
        const std::string timeMark = format == Format::Text ? "time=\"" : "\"time\":\"";
        // Searching for the key works for both layouts, since the time opens a text line but
        // closes a JSON object.
        const size_t timeAt = text.find(timeMark);
        ASSERT_NE(timeAt, std::string::npos) << text;
        const size_t timeEnd = text.find('"', timeAt + timeMark.size());
        const std::string time =
            text.substr(timeAt + timeMark.size(), timeEnd - timeAt - timeMark.size());
        // 10 characters of date, the T, 8 of time and 6 of offset. UTC written as a bare "Z" would
        // give 20 and fail.
        EXPECT_EQ(time.size(), 25u) << time;  // 2006-01-02T15:04:05+07:00
        const std::string function =
            "vxu::logger::{anonymous}::Levelled_EntriesAreWrittenExactly_Test::TestBody()";
        const std::string where = fmt::format("levelled_test.cpp:{}", line);
        std::string expected;
        if (format == Format::Text) {
          // Escaping is taken from Quote here and from DumpJson below, so the test pins the field
          // order and the agreement with those helpers. An empty message still appears, as msg="".
          expected = fmt::format("time={} level=warning msg={}", Quote(time), Quote(message));
          if (caller)
            expected += fmt::format(" func={} file={}", Quote(function), Quote(where));
        } else {
          // ordered_json keeps insertion order, so the assignments below spell out the expected
          // key order.
          nlohmann::ordered_json entry;
          if (caller) {
            entry["file"] = where;
            entry["func"] = function;
          }
          entry["level"] = "warning";
          entry["msg"] = message;
          entry["time"] = time;
          expected = DumpJson(entry);
        }
        EXPECT_EQ(text, expected + "\n");
      }
    }
  }
}

TEST(Levelled, HeldEntriesWaitForFlushAndEnd) {
  Captured out;
  {
    Levelled logger(Level::Info, Format::Text, {out.fd()}, Delivery::Held);
    logger.Info("first");
    logger.Info("second");
    // Two short entries are far below the 64 KiB that would force a write.
    EXPECT_EQ(out.available(), "");
    logger.Flush();
    const std::string flushed = out.available();
    EXPECT_NE(flushed.find("msg=\"first\""), std::string::npos) << flushed;
    EXPECT_LT(flushed.find("first"), flushed.find("second"));
    logger.Info("third");
    // Flushing does not switch holding off: the next entry waits again, until the destructor
    // writes it.
    EXPECT_EQ(out.available(), "");
  }
  EXPECT_NE(out.take().find("msg=\"third\""), std::string::npos);
}

// Two outputs that are one file (two descriptors, as the runtime opens its configured log file and
// the engine's --log naming the same path) get each entry in turn, as two files would get it, not
// one output's held entries after the other's; another file beside them gets each entry once.
TEST(Levelled, OutputsThatAreOneFileGetEachEntryInTurn) {
  char path[] = "/tmp/vxu-levelled-XXXXXX";
  // mkstemp fills in the name inside `path`, so the second open has to follow it. The name can be
  // unlinked afterwards because the open descriptors keep the file alive.
  UniqueFd first(::mkstemp(path));
  UniqueFd second(::open(path, O_WRONLY | O_APPEND));
  ::unlink(path);
  Captured other;
  {
    // The two descriptors of the one file are not adjacent, so recognising them cannot depend on
    // comparing neighbours.
    Levelled logger(Level::Info, Format::Text, {first.Get(), other.fd(), second.Get()},
                    Delivery::Held);
    logger.Info("one");
    logger.Info("two");
  }
  std::string written(4096, '\0');
  // pread starts at offset 0 without regard to the descriptor's own position, which writing has
  // moved.
  written.resize(static_cast<size_t>(::pread(first.Get(), written.data(), written.size(), 0)));
  std::vector<std::string> messages;
  // Cuts each line from "msg=" to its newline, leaving out the timestamp, which varies.
  for (size_t at = written.find("msg="); at != written.npos; at = written.find("msg=", at + 1))
    messages.push_back(written.substr(at, written.find('\n', at) - at));
  EXPECT_EQ(messages,
            (std::vector<std::string>{"msg=\"one\"", "msg=\"one\"", "msg=\"two\"", "msg=\"two\""}))
      << written;
  const std::string once = other.take();
  EXPECT_EQ(std::ranges::count(once, '\n'), 2) << once;
}

TEST(Levelled, HeldEntriesAreWrittenOnceTheyFillTheLimitAndImmediateOnesAtOnce) {
  Captured held, immediate;
  // Both loggers are declared after the pipes and so destroyed before them, while the descriptors
  // are still open.
  Levelled holding(Level::Info, Format::Text, {held.fd()}, Delivery::Held);
  Levelled writing(Level::Info, Format::Text, {immediate.fd()});
  writing.Info("now");
  EXPECT_NE(immediate.available().find("msg=\"now\""), std::string::npos);
  const std::string line(1000, 'x');
  size_t entries = 0;
  std::string written;
  // An entry takes 1051 bytes: 1000 of message and 51 of time, level, quotes and newline. The 63rd
  // brings the total to 66213, past 65536. The cap of 100 ends the loop if nothing is ever
  // written.
  while (written.empty() && entries < 100) {
    holding.Info(line);
    ++entries;
    written = held.available();
  }
  EXPECT_GE(entries, 60u);
  EXPECT_LT(entries, 100u);
  // Whole lines only.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), static_cast<long>(entries));
  // The closing quote and newline show that the last entry was not cut at the limit.
  EXPECT_TRUE(written.ends_with("\"\n"));
}

TEST(Levelled, NoOutputsDiscards) {
  // Trace keeps every level, so only the lack of outputs can make Enabled false. Errorf asks
  // Enabled first and so never renders its message.
  Levelled logger(Level::Trace, Format::Text, {});
  EXPECT_FALSE(logger.Enabled(Level::Error));
  logger.Errorf("nowhere");
}

}  // namespace
}  // namespace vxu::logger
