#include "internal/logger/levelled.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "internal/base/gofmt.h"
#include "internal/base/json_text.h"
#include "internal/base/strings.h"
#include "internal/logger/journal_stream.h"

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

// How an entry's level is written: the word in the entry, and the syslog priority that the
// journal reads from a "<N>" line prefix.
struct LevelText {
  std::string_view word;
  char priority;
};

LevelText levelText(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
      return {"fatal", '2'};
    case spdlog::level::err:
      return {"error", '3'};
    case spdlog::level::warn:
      return {"warning", '4'};
    case spdlog::level::info:
      return {"info", '6'};
    case spdlog::level::debug:
      return {"debug", '7'};
    default:
      return {"trace", '7'};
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
  std::string text = source.filename;
  text += ':';
  char digits[16];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, source.line).ptr);
  return text;
}

// The buffer's own append copies character by character; an entry is mostly copied text.
void append(spdlog::memory_buf_t& dest, std::string_view text) {
  const size_t at = dest.size();
  dest.resize(at + text.size());
  std::memcpy(dest.data() + at, text.data(), text.size());
}

// A text as a JSON string, escaped as in every JSON text other programs read.
std::string jsonString(std::string_view text) {
  return DumpJson(nlohmann::ordered_json(text));
}

// A way of quoting a string: the text lines' (Quote) or JSON's (jsonString, which also escapes
// "<", ">" and "&"). A message is nearly always plain ASCII that both copy as it is; that is told
// by a table and copied straight into the entry, and only other text is given to the quoting
// function itself, so the two can never differ. Quoting each message in full cost about two
// thirds of what an entry cost.
struct Quoting {
  using Function = std::string (*)(std::string_view);
  ByteSet copied;
  Function quote;

  void Append(spdlog::memory_buf_t& dest, std::string_view text) const {
    if (!std::ranges::all_of(text, [this](unsigned char c) { return copied[c]; })) {
      append(dest, quote(text));
      return;
    }
    dest.push_back('"');
    append(dest, text);
    dest.push_back('"');
  }
  std::string Quoted(std::string_view text) const {
    spdlog::memory_buf_t quoted;
    Append(quoted, text);
    return fmt::to_string(quoted);
  }
};

constexpr Quoting textQuoting{ByteTable(0x20, 0x7f, "\"\\"), Quote};
constexpr Quoting jsonQuoting{ByteTable(0x20, 0x7f, "\"\\<>&"), jsonString};

// The timestamp of an entry as a formatter writes it (quoted), made again only when the second
// changes: entries come in bursts within one second.
class Timestamp {
 public:
  explicit Timestamp(const Quoting& quoting) : quoting_(quoting) {}

  const std::string& Quoted(spdlog::log_clock::time_point when) {
    const auto seconds = std::chrono::system_clock::to_time_t(when);
    if (seconds != seconds_) {
      quoted_ = quoting_.Quoted(formatTimestamp(seconds));
      seconds_ = seconds;
    }
    return quoted_;
  }

 private:
  const Quoting& quoting_;
  std::time_t seconds_ = -1;
  std::string quoted_;
};

// time="..." level=info msg="..." [func="..." file="..."]
// Each part is appended to the entry's buffer as it is made: a formatted line per entry and its
// copy were a good part of what an entry cost.
class TextFormatter : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    append(dest, "time=");
    append(dest, time_.Quoted(msg.time));
    append(dest, " level=");
    append(dest, levelText(msg.level).word);
    append(dest, " msg=");
    textQuoting.Append(dest, view(msg.payload));
    if (!msg.source.empty()) {
      append(dest, " func=");
      textQuoting.Append(dest, callerFunction(msg.source));
      append(dest, " file=");
      textQuoting.Append(dest, callerFile(msg.source));
    }
    dest.push_back('\n');
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<TextFormatter>();
  }

 private:
  Timestamp time_{textQuoting};
};

// One JSON object per entry, members in the order file, func, level, msg, time; written member by
// member rather than built as a JSON value and dumped.
class JsonFormatter : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    append(dest, "{");
    if (!msg.source.empty()) {
      append(dest, "\"file\":");
      jsonQuoting.Append(dest, callerFile(msg.source));
      append(dest, ",\"func\":");
      jsonQuoting.Append(dest, callerFunction(msg.source));
      append(dest, ",");
    }
    append(dest, "\"level\":");
    jsonQuoting.Append(dest, levelText(msg.level).word);
    append(dest, ",\"msg\":");
    jsonQuoting.Append(dest, view(msg.payload));
    append(dest, ",\"time\":");
    append(dest, time_.Quoted(msg.time));
    append(dest, "}\n");
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<JsonFormatter>();
  }

 private:
  Timestamp time_{jsonQuoting};
};

// What a sink holding entries lets wait before it writes them anyway.
constexpr std::size_t heldLimit = 64 << 10;

// Writes whole entries to a descriptor that somebody else owns (standard error, a log file), each
// at once or held (see Delivery), `copies` times over: outputs that are one file (the runtime's
// configured log file and the engine's --log naming the same path) get every entry once per
// output in turn, as separate files would, which holding each output's entries apart would turn
// into one block after the other. On the journal's stream of a unit each entry carries its
// priority, so that the journal files errors as errors.
class DescriptorSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  DescriptorSink(int fd, Delivery delivery, int copies)
      : fd_(fd), delivery_(delivery), copies_(copies), journal_(IsJournalStream(fd)) {
    // Held entries are gathered without the buffer growing and copying itself on the way.
    if (delivery_ == Delivery::Held)
      pending_.reserve(heldLimit);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const size_t start = pending_.size();
    if (journal_) {
      const char prefix[] = {'<', levelText(msg.level).priority, '>'};
      pending_.append(prefix, prefix + sizeof prefix);
    }
    formatter_->format(msg, pending_);
    const size_t end = pending_.size();
    for (int copy = 1; copy < copies_; ++copy)
      pending_.append(pending_.data() + start, pending_.data() + end);
    if (delivery_ == Delivery::Immediate || pending_.size() >= heldLimit)
      writePending();
  }
  void flush_() override { writePending(); }

 private:
  void writePending() {
    const char* data = pending_.data();
    size_t left = pending_.size();
    while (left > 0) {
      const ssize_t written = ::write(fd_, data, left);
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0)
        break;  // entries that cannot be written are dropped
      data += written;
      left -= static_cast<size_t>(written);
    }
    pending_.clear();
  }

  int fd_;
  Delivery delivery_;
  int copies_;
  bool journal_;
  spdlog::memory_buf_t pending_;
};

}  // namespace

Levelled::Levelled(Level level, Format format, std::vector<int> outputs, Delivery delivery)
    : level_(level), hasOutputs_(!outputs.empty()) {
  // The outputs grouped by the file they write, in the order of each file's first output; a
  // descriptor whose file is unknown shares with none.
  struct File {
    int fd;
    int copies;
    std::optional<std::pair<dev_t, ino_t>> id;
  };
  std::vector<File> files;
  for (const int fd : outputs) {
    struct stat st {};
    std::optional<std::pair<dev_t, ino_t>> id;
    // One output shares with none: no system call for it (the start of every command).
    if (outputs.size() > 1 && ::fstat(fd, &st) == 0)
      id = std::pair{st.st_dev, st.st_ino};
    const auto same = std::ranges::find_if(files, [&](const File& f) { return id && f.id == id; });
    if (same != files.end()) {
      ++same->copies;
    } else {
      files.push_back({fd, 1, id});
    }
  }
  std::vector<spdlog::sink_ptr> sinks;
  for (const File& file : files)
    sinks.push_back(std::make_shared<DescriptorSink>(file.fd, delivery, file.copies));
  sink_ = std::make_shared<spdlog::logger>("vxu", sinks.begin(), sinks.end());
  sink_->set_level(spdlog::level::trace);
  if (format == Format::Json) {
    sink_->set_formatter(std::make_unique<JsonFormatter>());
  } else {
    sink_->set_formatter(std::make_unique<TextFormatter>());
  }
}

Levelled::~Levelled() {
  Flush();
}

void Levelled::Flush() const {
  std::lock_guard lock(mutex_);
  sink_->flush();
}

void Levelled::SetReportCaller(std::string trimPrefix) {
  std::lock_guard lock(mutex_);
  reportCaller_ = true;
  trimPrefix_ = std::move(trimPrefix);
}

bool Levelled::Enabled(Level level) const {
  return hasOutputs_ && static_cast<int>(level) <= static_cast<int>(level_.load());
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
