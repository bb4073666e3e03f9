// A logger for tests that keeps every entry, so a test can check what was logged and at which
// level.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "internal/logger/logger.h"

namespace vxu::lookup::testing {

class RecordingLogger : public logger::Interface {
 public:
  void Log(logger::Level level, std::string_view message,
           const std::source_location&) const override {
    std::lock_guard lock(mutex_);
    entries_.push_back({level, std::string(message)});
  }
  struct Entry {
    logger::Level level;
    std::string message;
  };
  std::vector<Entry> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  bool Has(logger::Level level, const std::string& message) const {
    for (const auto& entry : Entries()) {
      if (entry.level == level && entry.message == message)
        return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<Entry> entries_;
};

}  // namespace vxu::lookup::testing
