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

}  // namespace

const re2::RE2& RenderMinorExpression() {
  static const re2::RE2 expression(R"(drm_render_minor\s(\d+))");
  return expression;
}

const re2::RE2& UniqueIdExpression() {
  static const re2::RE2 expression(R"(unique_id\s(\d+))");
  return expression;
}

namespace {

// Capture group 1 of `expression` on the first line of `content` where it matches. `name` is the
// literal the expression starts with: a line without it cannot match, and most lines of a
// properties file are skipped without running the expression.
std::optional<std::string> findProperty(std::string_view content, const re2::RE2& expression,
                                        std::string_view name) {
  std::optional<std::string> found;
  info::ScanLines(content, [&](std::string_view line) {
    std::string capture;
    if (line.find(name) == std::string_view::npos ||
        !re2::RE2::PartialMatch(line, expression, &capture))
      return true;
    found = std::move(capture);
    return false;
  });
  return found;
}

}  // namespace

Result<std::string> ParseTopologyPropertiesString(const std::shared_ptr<const FileSystem>& fs,
                                                  const std::string& path,
                                                  const re2::RE2& expression) {
  auto content = fs->ReadFile(path);
  if (!content)
    return Fail(content.error());
  auto found = findProperty(*content, expression, {});
  if (!found)
    return Fail(Errorf("property not found in {}", path));
  return *std::move(found);
}

Result<std::int64_t> ParseTopologyProperties(const std::shared_ptr<const FileSystem>& fs,
                                             const std::string& path, const re2::RE2& expression) {
  auto digits = ParseTopologyPropertiesString(fs, path, expression);
  if (!digits)
    return Fail(digits.error());
  return parseInteger(*digits);
}

RenderMinorMap GetDevIdsFromTopology(const std::shared_ptr<const FileSystem>& fs,
                                     const std::optional<std::string>& kfdRoot) {
  RenderMinorMap minors;
  const std::string root = kfdRoot.value_or(std::string(defaultKFDRoot));
  auto properties = fs->Glob(root + "/topology/nodes/*/properties");
  if (!properties)
    return minors;
  // Each node's file is read once for both properties.
  for (const auto& path : *properties) {
    const auto content = fs->ReadFile(path);
    if (!content)
      continue;
    const auto minorDigits = findProperty(*content, RenderMinorExpression(), "drm_render_minor");
    const auto minor = minorDigits ? parseInteger(*minorDigits) : Result<std::int64_t>(0);
    if (!minor || *minor <= 0 || *minor > std::numeric_limits<std::int32_t>::max())
      continue;
    auto uniqueId = findProperty(*content, UniqueIdExpression(), "unique_id");
    if (!uniqueId)
      continue;
    minors[static_cast<int>(*minor)] = std::move(*uniqueId);
  }
  return minors;
}

}  // namespace vxu::qovxu
