#include "internal/qovxu/topology.h"

#include <charconv>
#include <limits>

#include "internal/base/gofmt.h"
#include "internal/info/lines.h"

namespace vxu::qovxu {
namespace {

// Digits as an integer the way the topology is written: a leading zero selects octal.
Result<std::int64_t> parseInteger(const std::string& digits) {
  const bool octal = digits.size() > 1 && digits.front() == '0';
  const char* first = digits.data() + (octal ? 1 : 0);
  const char* last = digits.data() + digits.size();
  std::int64_t value = 0;
  const auto [end, err] = std::from_chars(first, last, value, octal ? 8 : 10);
  // The two errors keep the strconv wording and quoting that the system has always printed.
  if (err == std::errc::result_out_of_range) {
    return Fail(Errorf("strconv.ParseInt: parsing {}: value out of range", Quote(digits)));
  }
  if (err != std::errc() || end != last || first == last) {
    return Fail(Errorf("strconv.ParseInt: parsing {}: invalid syntax", Quote(digits)));
  }
  return value;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The white space of regular expressions' "\s", less the line break that no line holds.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\r';
}

// The digits after the first "<name>", one white-space character and a digit in `line`: the
// leftmost match of "<name>\s(\d+)". Matched by hand because a regular expression cost each
// topology read more than everything else it does.
std::optional<std::string_view> digitsAfter(std::string_view line, std::string_view name) {
  for (size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
    const size_t first = at + name.size() + 1;
    if (first >= line.size() || !isSpace(line[first - 1]) || !isDigit(line[first]))
      continue;
    size_t last = first;
    while (last < line.size() && isDigit(line[last]))
      ++last;
    return line.substr(first, last - first);
  }
  return std::nullopt;
}

// The property's digits on the first line of `content` that holds them.
std::optional<std::string> findProperty(std::string_view content, std::string_view name) {
  std::optional<std::string> found;
  info::ScanLines(content, [&](std::string_view line) {
    if (const auto digits = digitsAfter(line, name))
      found.emplace(*digits);
    return !found;
  });
  return found;
}

}  // namespace

Result<std::string> ParseTopologyPropertiesString(const std::shared_ptr<const FileSystem>& fs,
                                                  const std::string& path,
                                                  std::string_view property) {
  auto content = fs->ReadFile(path);
  if (!content)
    return Fail(content.error());
  auto found = findProperty(*content, property);
  if (!found)
    return Fail(Errorf("property not found in {}", path));
  return *std::move(found);
}

Result<std::int64_t> ParseTopologyProperties(const std::shared_ptr<const FileSystem>& fs,
                                             const std::string& path, std::string_view property) {
  auto digits = ParseTopologyPropertiesString(fs, path, property);
  if (!digits)
    return Fail(digits.error());
  return parseInteger(*digits);
}

RenderMinorMap GetDevIdsFromTopology(const std::shared_ptr<const FileSystem>& fs,
                                     const std::optional<std::string>& kfdRoot) {
  RenderMinorMap minors;
  const std::string root = kfdRoot.value_or(std::string(DefaultKFDRoot));
  // The nodes are listed and each node's properties file is read: a pattern through the files
  // would read every node's directory as well. A node without a readable file is left out, as
  // one whose file does not match; a topology that cannot be listed has no nodes.
  const std::string nodesDir = root + "/topology/nodes/";
  // Each node's file is read once for both properties.
  for (const auto& node : fs->List(root + "/topology/nodes")) {
    const auto content = fs->ReadFile(nodesDir + node + "/properties");
    if (!content)
      continue;
    const auto minorDigits = findProperty(*content, RenderMinorProperty);
    const auto minor = minorDigits ? parseInteger(*minorDigits) : Result<std::int64_t>(0);
    if (!minor || *minor <= 0 || *minor > std::numeric_limits<std::int32_t>::max())
      continue;
    auto uniqueId = findProperty(*content, UniqueIdProperty);
    if (!uniqueId)
      continue;
    minors[static_cast<int>(*minor)] = std::move(*uniqueId);
  }
  return minors;
}

}  // namespace vxu::qovxu
