// A logger that keeps its entries in memory, for code that must show what it logged (tests, and
// callers that decide later where messages go).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "internal/logger/logger.h"

namespace vxu::logger {

class Recorder : public Logger {
 public:
  struct Entry {
    Level level;
    std::string message;
    bool operator==(const Entry&) const = default;
  };

  void Log(Level level, std::string_view message, const std::source_location&) const override {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{level, std::string(message)});
  }

  std::vector<Entry> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  bool Has(Level level, std::string_view message) const {
    for (const auto& entry : Entries()) {
      if (entry.level == level && entry.message == message)
        return true;
    }
    return false;
  }
  // The messages logged at `level`, in order.
  std::vector<std::string> Messages(Level level) const {
    std::vector<std::string> messages;
    for (const auto& entry : Entries()) {
      if (entry.level == level)
        messages.push_back(entry.message);
    }
    return messages;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<Entry> entries_;
};

}  // namespace vxu::logger
