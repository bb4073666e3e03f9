// The logger every component receives through its options (an abstract class: the levelled
// logger writes, the recorder keeps entries for tests), and the log levels.
#pragma once

#include <fmt/format.h>

#include <array>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/error.h"

namespace vxu::logger {

// Least to most verbose; the numbers are those of the configuration's level names.
enum class Level { Panic = 0, Fatal = 1, Error = 2, Warn = 3, Info = 4, Debug = 5, Trace = 6 };

// The names ParseLevel reads, least to most verbose; "warn" and "warning" both name Warn.
inline constexpr std::array<std::string_view, 8> LevelNames{"panic", "fatal", "error", "warning",
                                                            "warn",  "info",  "debug", "trace"};

// Level names are read without regard to case. An empty or unknown name is an error "not a
// valid log level: %q".
Result<Level> ParseLevel(std::string_view name);

// A format text together with the place that logs it, so that loggers that report their caller
// can say where a message came from.
struct FormatAt {
  template <typename Text>
  FormatAt(const Text& text, std::source_location where = std::source_location::current())
      : format(text), where(where) {}
  fmt::string_view format;
  std::source_location where;
};

class Logger {
 public:
  virtual ~Logger() = default;

  // Writes one entry; entries above the logger's level are dropped.
  virtual void Log(Level level, std::string_view message,
                   const std::source_location& where) const = 0;
  // False when entries of `level` are dropped, so that a caller can skip building an expensive
  // message. A logger that keeps everything says true.
  virtual bool Enabled(Level) const { return true; }
  // Writes out the entries that the logger holds back, if it holds any.
  virtual void Flush() const {}

  // The message is only rendered when its level is kept: most debug entries on the start path of
  // a container are dropped, and rendering them (lists of paths, errors) was most of their cost.
  template <typename... Args>
  void Debugf(FormatAt format, Args&&... args) const {
    logf(Level::Debug, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void Infof(FormatAt format, Args&&... args) const {
    logf(Level::Info, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void Warningf(FormatAt format, Args&&... args) const {
    logf(Level::Warn, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void Errorf(FormatAt format, Args&&... args) const {
    logf(Level::Error, format, std::forward<Args>(args)...);
  }
  void Info(std::string_view message,
            std::source_location where = std::source_location::current()) const {
    Log(Level::Info, message, where);
  }
  void Warning(std::string_view message,
               std::source_location where = std::source_location::current()) const {
    Log(Level::Warn, message, where);
  }

 private:
  template <typename... Args>
  void logf(Level level, const FormatAt& format, Args&&... args) const {
    if (Enabled(level))
      Log(level, render(format.format, std::forward<Args>(args)...), format.where);
  }
  template <typename... Args>
  static std::string render(fmt::string_view format, Args&&... args) {
    try {
      return fmt::vformat(format, fmt::make_format_args(args...));
    } catch (const fmt::format_error&) {
      // A wrong format text is the caller's bug; show what it was rather than lose the entry.
      return std::string(format.data(), format.size());
    }
  }
};

}  // namespace vxu::logger
