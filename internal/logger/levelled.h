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

// When entries reach the outputs.
enum class Delivery {
  // Each entry is written as it is logged: for standard error, read by people and engines as the
  // program runs.
  Immediate,
  // Entries wait in memory and are written together, one write per output, at Flush, once 64 KiB
  // are waiting, and when the logger is destroyed: for log files, where a write per entry was the
  // largest part of logging. Entries are whole lines within each write, so the lines of processes
  // appending to the same file do not mix. A process that ends without running destructors
  // (killed, ended by `_exit` in a signal handler, crashed) loses the entries since the last
  // Flush: the owner flushes before it waits for anything that may take long and before it
  // replaces or ends the process, which leaves at risk only the entries of the work in progress.
  Held,
};

class Levelled : public Logger {
 public:
  // `outputs` are file descriptors that stay owned by the caller, open until the logger has been
  // flushed for the last time (its destruction, when entries are held).
  Levelled(Level level, Format format, std::vector<int> outputs,
           Delivery delivery = Delivery::Immediate);
  ~Levelled() override;

  void Log(Level level, std::string_view message, const std::source_location& where) const override;
  // False as well when there is no output: nothing logged would be seen.
  bool Enabled(Level level) const override;
  void Flush() const override;

  Level GetLevel() const { return level_.load(); }
  void SetLevel(Level level) { level_.store(level); }
  // Reports the caller of every entry, with `trimPrefix` removed from the front of its file name.
  void SetReportCaller(std::string trimPrefix);

 private:
  std::atomic<Level> level_;
  bool hasOutputs_;
  std::shared_ptr<spdlog::logger> sink_;
  mutable std::mutex mutex_;
  bool reportCaller_ = false;
  std::string trimPrefix_;
};

// The process-wide default logger: text lines on standard error at info level.
std::shared_ptr<Levelled> Default();

}  // namespace vxu::logger
