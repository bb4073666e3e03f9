// A udev rule file, read for the groups of the compute device nodes on every container start.
// The rule reader matches by hand what the expression GROUP="(\w+)" captures, leftmost, on the
// first line that begins with SUBSYSTEM=="kfd" and holds a match; RE2 with that expression is the
// reference.
#include <re2/re2.h>

#include <optional>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "fuzz/scratch_dir.h"
#include "internal/info/groups.h"
#include "internal/info/lines.h"

using vxu::fuzz::Require;

namespace {

constexpr std::string_view subsystem = "kfd";

std::string groupByExpression(std::string_view content) {
  static const RE2 assignment(R"re(GROUP="(\w+)")re");
  const std::string lineTest = "SUBSYSTEM==\"" + std::string(subsystem) + "\"";
  std::optional<std::string> group;
  vxu::info::ScanLines(content, [&](std::string_view line) {
    std::string word;
    if (line.starts_with(lineTest) && RE2::PartialMatch(line, assignment, &word))
      group = std::move(word);
    return !group;
  });
  return group.value_or("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = vxu::fuzz::WriteScratchFile("kfd.rules", data, size);
  const auto group = vxu::info::ParseRuleFile(path, std::string(subsystem));
  Require(group.has_value(), "a readable rule file is read");
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  Require(*group == groupByExpression(content), "the group is what RE2 captures");
  return 0;
}
