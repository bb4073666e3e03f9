#include "internal/info/groups.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include "internal/base/read_file.h"
#include "internal/base/system_error.h"
#include "internal/info/lines.h"
#include "internal/lookup/glob.h"

namespace vxu::info {
namespace {

bool isWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The group of the leftmost GROUP="<word>" in `line`: what the expression GROUP="(\w+)" captures.
// Matched by hand: compiling and running the expression cost each container start more than
// reading the rule files.
std::optional<std::string_view> assignedGroup(std::string_view line) {
  constexpr std::string_view assignment = "GROUP=\"";
  for (size_t at = line.find(assignment); at != std::string_view::npos;
       at = line.find(assignment, at + 1)) {
    const size_t first = at + assignment.size();
    size_t last = first;
    while (last < line.size() && isWordChar(line[last]))
      ++last;
    if (last > first && last < line.size() && line[last] == '"')
      return line.substr(first, last - first);
  }
  return std::nullopt;
}

// The file's text; only failing to open it is an error. A file that opens but cannot be read as
// a regular file (a directory, a FIFO, a device node) has no rules.
Result<std::string> readRuleFile(const std::string& path) {
  const UniqueFd fd = OpenForReading(path);
  // Kept as written, the path named twice.
  if (!fd.Valid())
    return Fail(Errorf("failed to open {}: {}", path, SystemError("open", path, errno)));
  auto content = ReadOpenedRegularFile(fd.Get(), path);
  return content ? *std::move(content) : std::string();
}

}  // namespace

Result<std::string> ParseRuleFile(const std::string& path, const std::string& subsystem) {
  auto content = readRuleFile(path);
  if (!content)
    return Fail(content.error());
  const std::string lineTest = "SUBSYSTEM==\"" + subsystem + "\"";
  std::string group;
  ScanLines(*content, [&](std::string_view line) {
    if (!line.starts_with(lineTest))
      return true;
    const auto assigned = assignedGroup(line);
    if (assigned)
      group = *assigned;
    return !assigned;
  });
  return group;
}

Result<std::vector<std::string>> GetSubsystemGroups(const std::string& subsystem,
                                                    const std::string& rulesDir) {
  auto files = lookup::Glob(rulesDir + "/*.rules");
  if (!files)
    return Fail(files.error());
  std::vector<std::string> groups;
  for (const auto& file : *files) {
    auto group = ParseRuleFile(file, subsystem);
    if (!group)
      return Fail(group.error());
    if (!group->empty())
      groups.push_back(std::move(*group));
  }
  return groups;
}

Result<std::vector<std::string>> GetAdditionalGroups() {
  auto kfdGroups = GetSubsystemGroups("kfd");
  if (!kfdGroups)
    return Fail(kfdGroups.error());
  std::vector<std::string> groups{"video"};
  groups.insert(groups.end(), kfdGroups->begin(), kfdGroups->end());
  return groups;
}

}  // namespace vxu::info
