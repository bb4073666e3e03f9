#include "internal/logger/levelled.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>

#include "internal/base/gofmt.h"
#include "internal/base/json_text.h"

namespace vxu::logger {
namespace {

spdlog::level::level_enum toSpdlog(Level level) {
  switch (level) {
    case Level::Panic:
    case Level::Fatal:
      return spdlog::level::critical;
    case Level::Error:
      return spdlog::level::err;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Info:
      return spdlog::level::info;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Trace:
      return spdlog::level::trace;
  }
  return spdlog::level::info;
}

std::string_view levelWord(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
      return "fatal";
    case spdlog::level::err:
      return "error";
    case spdlog::level::warn:
      return "warning";
    case spdlog::level::info:
      return "info";
    case spdlog::level::debug:
      return "debug";
    default:
      return "trace";
  }
}

std::string formatTimestamp(std::time_t seconds) {
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string out(text);
  // RFC 3339 writes the zone offset with a colon.
  if (out.size() > 2)
    out.insert(out.size() - 2, ":");
  return out;
}

// Entries come in bursts within one second: the text of the last second is kept.
std::string timestamp(spdlog::log_clock::time_point when) {
  thread_local std::time_t lastSeconds = -1;
  thread_local std::string lastText;
  const auto seconds = std::chrono::system_clock::to_time_t(when);
  if (seconds != lastSeconds) {
    lastText = formatTimestamp(seconds);
    lastSeconds = seconds;
  }
  return lastText;
}

std::string_view view(const spdlog::string_view_t& text) {
  return {text.data(), text.size()};
}

// The qualified name of the calling function followed by "()": the compiler's signature text
// loses its return type and parameter list.
std::string callerFunction(const spdlog::source_loc& source) {
  std::string_view name = source.funcname;
  if (const auto parameters = name.find('('); parameters != std::string_view::npos) {
    name = name.substr(0, parameters);
  }
  // The return type ends at the last blank outside template brackets.
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<')
      ++depth;
    if (name[i] == '>')
      --depth;
    if (name[i] == ' ' && depth == 0)
      start = i + 1;
  }
  return std::string(name.substr(start)) + "()";
}
std::string callerFile(const spdlog::source_loc& source) {
  return fmt::format("{}:{}", source.filename, source.line);
}

// time="..." level=info msg="..." [func="..." file="..."]
class TextFormatter : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    std::string line = fmt::format("time={} level={} msg={}", Quote(timestamp(msg.time)),
                                   levelWord(msg.level), Quote(view(msg.payload)));
    if (!msg.source.empty()) {
      line += fmt::format(" func={} file={}", Quote(callerFunction(msg.source)),
                          Quote(callerFile(msg.source)));
    }
    line += '\n';
    dest.append(line.data(), line.data() + line.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<TextFormatter>();
  }
};

// One JSON object per entry.
class JsonFormatter : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    nlohmann::ordered_json entry;
    if (!msg.source.empty()) {
      entry["file"] = callerFile(msg.source);
      entry["func"] = callerFunction(msg.source);
    }
    entry["level"] = levelWord(msg.level);
    entry["msg"] = view(msg.payload);
    entry["time"] = timestamp(msg.time);
    const std::string line = DumpJson(entry) + "\n";
    dest.append(line.data(), line.data() + line.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<JsonFormatter>();
  }
};

// Writes whole entries to a descriptor that somebody else owns (standard error, a log file).
class DescriptorSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buffer;
    formatter_->format(msg, buffer);
    const char* data = buffer.data();
    size_t left = buffer.size();
    while (left > 0) {
      const ssize_t written = ::write(fd_, data, left);
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0)
        return;  // a log line that cannot be written is dropped
      data += written;
      left -= static_cast<size_t>(written);
    }
  }
  void flush_() override {}

 private:
  int fd_;
};

}  // namespace

Levelled::Levelled(Level level, Format format, std::vector<int> outputs) : level_(level) {
  std::vector<spdlog::sink_ptr> sinks;
  for (int fd : outputs)
    sinks.push_back(std::make_shared<DescriptorSink>(fd));
  sink_ = std::make_shared<spdlog::logger>("vxu", sinks.begin(), sinks.end());
  sink_->set_level(spdlog::level::trace);
  if (format == Format::Json) {
    sink_->set_formatter(std::make_unique<JsonFormatter>());
  } else {
    sink_->set_formatter(std::make_unique<TextFormatter>());
  }
}

Levelled::~Levelled() = default;

void Levelled::SetReportCaller(std::string trimPrefix) {
  std::lock_guard lock(mutex_);
  reportCaller_ = true;
  trimPrefix_ = std::move(trimPrefix);
}

bool Levelled::Enabled(Level level) const {
  return static_cast<int>(level) <= static_cast<int>(level_.load());
}

void Levelled::Log(Level level, std::string_view message, const std::source_location& where) const {
  if (!Enabled(level))
    return;
  std::lock_guard lock(mutex_);
  spdlog::source_loc source;
  std::string file;
  if (reportCaller_) {
    file = where.file_name();
    if (file.starts_with(trimPrefix_))
      file.erase(0, trimPrefix_.size());
    source =
        spdlog::source_loc(file.c_str(), static_cast<int>(where.line()), where.function_name());
  }
  sink_->log(source, toSpdlog(level), spdlog::string_view_t(message.data(), message.size()));
}

std::shared_ptr<Levelled> Default() {
  static const auto standard =
      std::make_shared<Levelled>(Level::Info, Format::Text, std::vector<int>{STDERR_FILENO});
  return standard;
}

}  // namespace vxu::logger
