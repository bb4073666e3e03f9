/*
 * Builds the device list in one pass and serves it from memory. NewSmiCommand checks the path, has
 * SmiCommand run the command line through its runner, and hands the object out only once
 * buildDevices has parsed standard output into the device map. The device queries read that map
 * without running the tool again, so later changes on the host are not seen; IsValid alone goes
 * back to the file system.
 */
#include "pkg/q7100smi/q7100smi.h"

#include <sys/stat.h>

#include <cerrno>

#include "internal/base/gofmt.h"
#include "internal/base/system_error.h"
#include "internal/lookup/executable.h"
#include "pkg/q7100smi/parse.h"

namespace vxu::q7100smi {
namespace {

constexpr const char* smiBinary = "qo-smi";

Result<std::string> findSmiBinary(const std::shared_ptr<const logger::Logger>& logger) {
  const auto locator =
      lookup::NewExecutableLocator(logger, "", {"/usr/local/tarvex/bin", "/opt/tarvex/bin"});
  const auto found = locator->Locate(smiBinary);
  if (!found || found->empty())
    // Kept as written ("found from"): the CDI commands print it to administrators.
    return Fail(Errorf("no binary found from {}", smiBinary));
  logger->Debugf("Found binary '{}'", GoList(*found));
  // The first match is used; the debug line above lists all of them.
  return found->front();
}

// strings.Fields: the pieces between runs of white space.
std::vector<std::string> splitAtWhiteSpace(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  std::vector<std::string> fields;
  size_t start = text.find_first_not_of(blanks);
  while (start != std::string_view::npos) {
    const size_t end = text.find_first_of(blanks, start);
    // For a last piece that reaches the end of the text, end is npos, and substr cuts the
    // oversized length there.
    fields.emplace_back(text.substr(start, end - start));
    start = end == std::string_view::npos ? end : text.find_first_not_of(blanks, end);
  }
  return fields;
}

// The tool, run once: its report answers every later query.
class SmiCommand final : public ManagementTool {
 public:
  SmiCommand(std::shared_ptr<const logger::Logger> logger, std::string path, CommandRunner command)
      : logger_(std::move(logger)), path_(std::move(path)), command_(std::move(command)) {}

  int DeviceGetCount() const override { return static_cast<int>(devices_.size()); }

  Result<std::shared_ptr<const Device>> DeviceGetHandleByIndex(
      const std::string& index) const override {
    const auto found = devices_.find(index);
    if (found == devices_.end())
      // Kept as written: the device library's callers print and match this text.
      return Fail(Errorf("{} device not exist", index));
    // A copy, so the caller's device stays usable after this object is gone.
    return std::make_shared<const DeviceInfo>(found->second);
  }

  std::vector<std::string> DeviceGetIndexs() const override {
    std::vector<std::string> indices;
    for (const auto& [index, device] : devices_)
      indices.push_back(index);
    return indices;
  }

  bool IsValid() const override {
    struct stat st {};
    // Only whether stat succeeds counts here, not the execute bits that NewSmiCommand checks.
    if (::stat(path_.c_str(), &st) != 0) {
      logger_->Errorf("invalid path: '{}': {}", path_, SystemError("stat", path_, errno));
      return false;
    }
    return true;
  }

  // Runs the tool once and keeps what it reports.
  Result<> buildDevices() {
    // A path with a blank turns into a command and an argument; the report options follow.
    ChildCommand command{.args = splitAtWhiteSpace(path_)};
    for (const char* report : {"--showuniqueid", "--showbus", "--showproductname", "--showserial"})
      command.args.emplace_back(report);
    if (auto ran = command_(command); !ran) {
      // Wrapping keeps the runner's error within reach of Is, while the text shows the output held
      // in the command.
      const auto failed =
          Wrapf("exec failed: {} | stdout: {} | stderr: {}: {}", fmt::join(command.args, " "),
                command.Stdout, command.Stderr, ran.error());
      logger_->Errorf("{}", failed);
      return Fail(failed);
    }
    devices_ = ParseDevices(command.Stdout);
    return {};
  }

 private:
  std::shared_ptr<const logger::Logger> logger_;
  std::string path_;
  CommandRunner command_;
  Devices devices_;
};

}  // namespace

// Once leading zeros are gone, the longer number is the larger, so digits are compared without
// conversion and a long index cannot overflow: 9 precedes 10 by length, 007 precedes 8 by digit.
// Text decides between equal values, which keeps 01 and 1 as two map keys.
bool IndexOrder::operator()(std::string_view a, std::string_view b) const {
  const auto significant = [](std::string_view index) {
    const size_t first = index.find_first_not_of('0');
    // All zeros leave an empty view, shorter than any other number, so 0 sorts first.
    return first == std::string_view::npos ? std::string_view() : index.substr(first);
  };
  const std::string_view x = significant(a);
  const std::string_view y = significant(b);
  if (x.size() != y.size())
    return x.size() < y.size();
  if (x != y)
    return x < y;
  return a < b;
}

Result<std::shared_ptr<const ManagementTool>> NewSmiCommand(
    std::shared_ptr<const logger::Logger> logger) {
  const auto path = findSmiBinary(logger);
  if (!path)
    return Fail(Errorf("error locating binary: {}", path.error()));
  return NewSmiCommand(std::move(logger), *path, DefaultRunCmd);
}

Result<std::shared_ptr<const ManagementTool>> NewSmiCommand(
    std::shared_ptr<const logger::Logger> logger, const std::string& path, CommandRunner command) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return Fail(Errorf("invalid path '{}': {}", path, SystemError("stat", path, errno)));
  // Directories usually carry execute bits too, so they are refused by type; for a file, one bit
  // of owner, group or others is enough.
  if (S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0)
    return Fail(Errorf("specified path '{}' is not an executable file", path));
  auto smi = std::make_shared<SmiCommand>(std::move(logger), path, std::move(command));
  if (auto built = smi->buildDevices(); !built)
    return Fail(Wrapf("failed to get devices: {}", built.error()));
  return smi;
}

}  // namespace vxu::q7100smi
