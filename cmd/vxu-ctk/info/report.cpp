/*
 * Builds single findings and renders a list of them as text or as JSON. Both renderings take their
 * status words from StatusWord, so they cannot disagree, and ToJson adds the summary computed by
 * Worst.
 */
#include "cmd/vxu-ctk/info/report.h"

#include <fmt/format.h>

#include <algorithm>

namespace vxu::ctk::info {

std::string_view StatusWord(Status status) {
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::Warn:
      return "warn";
    case Status::Fail:
      return "fail";
  }
  // Reached only with a value outside the enumerators, which is reported as the worst case.
  return "fail";
}

// Takes no fix and leaves that field empty, which FormatText reads as nothing to add.
Check Ok(std::string name, std::string message) {
  return {std::move(name), Status::Ok, std::move(message), ""};
}

Check Warn(std::string name, std::string message, std::string fix) {
  return {std::move(name), Status::Warn, std::move(message), std::move(fix)};
}

Check Failed(std::string name, std::string message, std::string fix) {
  return {std::move(name), Status::Fail, std::move(message), std::move(fix)};
}

std::string FormatText(const std::vector<Check>& checks) {
  std::string text;
  for (const auto& check : checks) {
    // The word is padded to five columns and followed by a space, so names line up: "ok" is
    // followed by four spaces and "fail" by two.
    text += fmt::format("{:<5} {}: {}", StatusWord(check.status), check.name, check.message);
    if (!check.fix.empty())
      text += fmt::format("; fix: {}", check.fix);
    text += '\n';
  }
  return text;
}

// Relies on the enumerators being declared from best to worst, since std::max compares their
// values. A new status must be placed by its severity.
Status Worst(const std::vector<Check>& checks) {
  Status worst = Status::Ok;
  for (const auto& check : checks)
    worst = std::max(worst, check.status);
  return worst;
}

nlohmann::ordered_json ToJson(const std::vector<Check>& checks) {
  auto listed = nlohmann::ordered_json::array();
  // The fix key is written even when it is empty, so scripts find the same four keys in each
  // entry.
  for (const auto& check : checks) {
    listed.push_back({{"name", check.name},
                      {"status", StatusWord(check.status)},
                      {"message", check.message},
                      {"fix", check.fix}});
  }
  return {{"status", StatusWord(Worst(checks))}, {"checks", std::move(listed)}};
}

}  // namespace vxu::ctk::info
