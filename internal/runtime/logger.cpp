#include "internal/runtime/logger.h"

#include <unistd.h>

#include <cerrno>
#include <source_location>

#include "internal/base/path.h"
#include "internal/base/system_error.h"
#include "internal/logger/levelled.h"
#include "internal/runtime/log_file.h"

namespace vxu::runtime {
namespace {

// What a debug-level entry's caller is shown relative to.
std::string sourceDirectoryPrefix() {
  return DirPath(std::source_location::current().file_name()) + "/";
}

// The descriptors of the opened files, configuration file first, and the joint error of those
// that could not be opened.
std::pair<std::vector<UniqueFd>, std::optional<Error>> openLogFiles(const std::string& configFile,
                                                                    const std::string& argsFile) {
  std::vector<UniqueFd> files;
  std::vector<Error> failures;
  for (const auto& path : {configFile, argsFile}) {
    auto opened = CreateLogFile(path);
    if (!opened) {
      failures.push_back(opened.error());
    } else if (*opened) {
      files.push_back(std::move(**opened));
    }
  }
  return {std::move(files), Error::Join(std::move(failures))};
}

}  // namespace

Logger::Logger(std::shared_ptr<const logger::Logger> current) : current_(std::move(current)) {}

// The entries held for the log files are written while those files are still open.
Logger::~Logger() {
  current_->Flush();
}

bool Logger::Enabled(logger::Level level) const {
  return current_->Enabled(level);
}

void Logger::Flush() const {
  current_->Flush();
}

void Logger::Log(logger::Level level, std::string_view message,
                 const std::source_location& where) const {
  current_->Log(level, message, where);
}

void Logger::Update(const std::string& configFile, const std::string& levelName,
                    const oci::LogOptions& config) {
  const auto [level, levelError] = config.LogLevel(levelName);

  std::vector<UniqueFd> files;
  std::optional<Error> fileError;
  if (!config.version)
    std::tie(files, fileError) = openLogFiles(configFile, config.file);

  if (level == logger::Level::Debug)
    logger::Default()->SetReportCaller(sourceDirectoryPrefix());
  const auto format = config.format == "json" ? logger::Format::Json : logger::Format::Text;
  std::vector<int> outputs;
  for (const auto& file : files)
    outputs.push_back(file.Get());
  // The files are written at the flushes that the runtime makes before it waits or executes the
  // low-level runtime (see Delivery::Held): a create logs some hundred entries.
  auto updated = std::make_shared<const logger::Levelled>(level, format, std::move(outputs),
                                                          logger::Delivery::Held);

  current_->Flush();  // before the files it may write to are replaced
  previousLogger_ = std::move(current_);
  current_ = std::move(updated);
  logFiles_ = std::move(files);

  if (fileError)
    // Kept as written (the space before the colon): log readers match this text.
    Warningf("Failed to open log file :{}", *fileError);
  if (levelError)
    Warning(levelError->Text());
}

Result<> Logger::Reset() {
  current_->Flush();
  std::vector<Error> failures;
  for (auto& file : logFiles_) {
    if (file.Close() != 0)
      failures.push_back(vxu::Errorf("close: {}", ErrnoError(errno)));
  }
  current_ = previousLogger_ ? std::move(previousLogger_) : logger::Default();
  previousLogger_.reset();
  logFiles_.clear();

  if (failures.empty())
    return {};
  if (failures.size() == 1)
    return Fail(failures.front());
  // The first failure stays inspectable as the cause.
  return Fail(Error::Wrap(fmt::format("{}: {}", failures[1], failures[0]), {failures[0]}));
}

std::shared_ptr<Logger> NewLogger() {
  return std::make_shared<Logger>(std::make_shared<const logger::Levelled>(
      logger::Level::Info, logger::Format::Text, std::vector<int>{STDERR_FILENO}));
}

}  // namespace vxu::runtime
