// JSON text for files that other programs read: strings escape "<", ">" and "&" as \u003c,
// \u003e and \u0026 (and U+2028, U+2029 as \u2028, \u2029), the way those readers' own writers do.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vxu {

// `indent` < 0 gives compact text on one line; otherwise members are indented by that many
// blanks. Invalid UTF-8 in strings is replaced by U+FFFD instead of failing.
std::string DumpJson(const nlohmann::ordered_json& value, int indent = -1);
std::string DumpJson(const nlohmann::json& value, int indent = -1);

}  // namespace vxu
