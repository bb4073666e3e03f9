// The runtime's switchable logger: it starts on standard error, is switched once per invocation
// to the configured and the engine-given log files (Update), and is switched back on the failure
// path so that the final error reaches standard error too (Reset).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/unique_fd.h"
#include "internal/logger/logger.h"
#include "internal/oci/shim_command.h"

namespace vxu::runtime {

class Logger : public logger::Logger {
 public:
  explicit Logger(std::shared_ptr<const logger::Logger> current);
  ~Logger() override;

  void Log(logger::Level level, std::string_view message,
           const std::source_location& where) const override;
  bool Enabled(logger::Level level) const override;
  void Flush() const override;

  // Switches to a new levelled logger writing to the configuration's log file and the command
  // line's --log file (text, or JSON for --log-format json), at the configured level or debug
  // with --debug. With --version no file is opened. Files that cannot be opened and an unknown
  // level are logged as warnings through the new logger. Entries for the files are held until
  // Flush, Reset or the end of this logger (logger::Delivery::Held).
  void Update(const std::string& configFile, const std::string& levelName,
              const oci::LogOptions& config);
  // Writes out what is held for the files opened by Update, closes them and goes back to the
  // logger that was current before it.
  Result<> Reset();

 private:
  std::shared_ptr<const logger::Logger> current_;
  std::shared_ptr<const logger::Logger> previousLogger_;
  // The files opened by the last Update, which the logger made by it writes to.
  std::vector<UniqueFd> logFiles_;
};

// A logger writing text lines to standard error at info level.
std::shared_ptr<Logger> NewLogger();

}  // namespace vxu::runtime
