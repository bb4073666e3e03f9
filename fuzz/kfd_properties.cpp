// A KFD topology node's properties file, read by device enumeration on every container start.
// The property reader matches by hand what the expressions "drm_render_minor\s(\d+)" and
// "unique_id\s(\d+)" capture on the first line where they match; RE2 with those expressions is
// the reference, for each property alone and for the render-minor map of a one-node topology.
// A property name taken from the input's first line checks the matcher for any name, since the
// production names do not overlap themselves.
#include <re2/re2.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "internal/info/lines.h"
#include "internal/qovxu/topology.h"

using vxu::fuzz::Require;
namespace qovxu = vxu::qovxu;

namespace {

constexpr std::string_view topologyRoot = "/kfd";
constexpr std::string_view nodeProperties = "/kfd/topology/nodes/1/properties";

// A topology of one node whose properties file holds the input.
class OneNodeTopology final : public qovxu::FileSystem {
 public:
  explicit OneNodeTopology(std::string properties) : properties_(std::move(properties)) {}

  vxu::Result<std::vector<std::string>> Glob(const std::string&) const override {
    return std::vector<std::string>{};
  }
  std::vector<std::string> List(const std::string& dir) const override {
    if (dir == std::string(topologyRoot) + "/topology/nodes")
      return {"1"};
    return {};
  }
  vxu::Result<std::string> ReadFile(const std::string& path) const override {
    if (path == nodeProperties)
      return properties_;
    return vxu::Fail(vxu::Errorf("open {}: no such file or directory", path));
  }
  vxu::Result<qovxu::FileInfo> Stat(const std::string& path) const override {
    return vxu::Fail(vxu::Errorf("stat {}: no such file or directory", path));
  }

 private:
  std::string properties_;
};

// What the expression "<name>\s(\d+)" captures on the first line where it matches.
std::optional<std::string> capturedByExpression(std::string_view content, const RE2& expression) {
  std::optional<std::string> found;
  vxu::info::ScanLines(content, [&](std::string_view line) {
    std::string digits;
    if (RE2::PartialMatch(line, expression, &digits))
      found = std::move(digits);
    return !found;
  });
  return found;
}

// The integer of the captured digits, a leading zero selecting octal; nothing when they do not
// read as a 64-bit integer (the map then leaves the node out, as it does a CPU node's 0).
std::optional<long long> integerOf(const std::string& digits) {
  const bool octal = digits.size() > 1 && digits.front() == '0';
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(digits.c_str(), &end, octal ? 8 : 10);
  if (errno != 0 || *end != '\0')
    return std::nullopt;
  return value;
}

void requireSameProperty(const std::shared_ptr<const qovxu::FileSystem>& fs,
                         std::string_view content, std::string_view name, const RE2& expression) {
  const auto read = qovxu::ParseTopologyPropertiesString(fs, std::string(nodeProperties), name);
  const auto expected = capturedByExpression(content, expression);
  Require(read.has_value() == expected.has_value(), "a property is found where RE2 finds it");
  if (read)
    Require(*read == *expected, "a property's digits are what RE2 captures");
}

// The first line of the input as a property name, when it is a short one.
std::optional<std::string> nameFromFirstLine(std::string_view content) {
  const size_t end = content.find('\n');
  if (end == std::string_view::npos || end > 32)
    return std::nullopt;
  return std::string(content.substr(0, end));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const RE2 renderMinor(R"(drm_render_minor\s(\d+))");
  static const RE2 uniqueId(R"(unique_id\s(\d+))");
  const std::string content(reinterpret_cast<const char*>(data), size);
  const auto fs = std::make_shared<const OneNodeTopology>(content);

  requireSameProperty(fs, content, qovxu::RenderMinorProperty, renderMinor);
  requireSameProperty(fs, content, qovxu::UniqueIdProperty, uniqueId);

  // The render-minor map: the node is in it when its minor reads as an integer in 1..INT_MAX and
  // it has a unique id.
  const auto minors = qovxu::GetDevIdsFromTopology(fs, std::string(topologyRoot));
  const auto minorDigits = capturedByExpression(content, renderMinor);
  const long long minor = minorDigits ? integerOf(*minorDigits).value_or(0) : 0;
  const auto id = capturedByExpression(content, uniqueId);
  if (minor >= 1 && minor <= INT_MAX && id) {
    Require(minors.size() == 1 && minors.begin()->first == minor && minors.begin()->second == *id,
            "the node maps its render minor to its unique id");
  } else {
    Require(minors.empty(), "a node without a valid render minor or unique id is left out");
  }

  // Any name, as the byte string it is: RE2 reads the text as Latin-1, one character per byte.
  if (const auto name = nameFromFirstLine(content)) {
    RE2::Options bytes;
    bytes.set_encoding(RE2::Options::EncodingLatin1);
    const RE2 expression(RE2::QuoteMeta(*name) + R"(\s(\d+))", bytes);
    Require(expression.ok(), "a quoted name compiles");
    requireSameProperty(fs, content, *name, expression);
  }
  return 0;
}
