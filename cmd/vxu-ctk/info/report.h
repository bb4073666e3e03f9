// The findings of `vxu-ctk info`: one line per check with its status, what was found and, when it
// is not ok, the fix; or the same as one JSON object for scripts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vxu::ctk::info {

enum class Status { Ok, Warn, Fail };

std::string_view StatusWord(Status status);

struct Check {
  std::string name;  // the check's stable key, e.g. "driver", "cdi.duplicates"
  Status status = Status::Ok;
  std::string message;
  std::string fix;  // empty when there is nothing to do
};

Check Ok(std::string name, std::string message);
Check Warn(std::string name, std::string message, std::string fix);
Check Failed(std::string name, std::string message, std::string fix);

// "ok    driver: ...", "fail  qo-smi: ...; fix: ..." one line per check.
std::string FormatText(const std::vector<Check>& checks);

// {"status": worst, "checks": [{"name", "status", "message", "fix"}]}: keys that scripts read.
nlohmann::ordered_json ToJson(const std::vector<Check>& checks);

// The worst status of the checks (Ok for none).
Status Worst(const std::vector<Check>& checks);

}  // namespace vxu::ctk::info
