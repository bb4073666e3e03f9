// The levelled logger: text lines or JSON objects, written to any number of file descriptors
// (none discards everything), optionally reporting the calling function and source position.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/logger/logger.h"

namespace spdlog {
class logger;
}

namespace vxu::logger {

enum class Format { Text, Json };

class Levelled : public Logger {
 public:
  // `outputs` are file descriptors that stay owned by the caller.
  Levelled(Level level, Format format, std::vector<int> outputs);
  ~Levelled() override;

  void Log(Level level, std::string_view message, const std::source_location& where) const override;
  bool Enabled(Level level) const override;

  Level GetLevel() const { return level_.load(); }
  void SetLevel(Level level) { level_.store(level); }
  // Reports the caller of every entry, with `trimPrefix` removed from the front of its file name.
  void SetReportCaller(std::string trimPrefix);

 private:
  std::atomic<Level> level_;
  std::shared_ptr<spdlog::logger> sink_;
  mutable std::mutex mutex_;
  bool reportCaller_ = false;
  std::string trimPrefix_;
};

// The process-wide default logger: text lines on standard error at info level.
std::shared_ptr<Levelled> Default();

}  // namespace vxu::logger
