// YAML text for JSON values, as the specification writer encodes YAML.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vxu::cdi {

// A YAML document that starts with "---". A text is quoted whenever a YAML 1.1 reader would
// otherwise take it for something else ("0", "yes", "1.5", ...).
std::string JsonToYaml(const nlohmann::ordered_json& value);

}  // namespace vxu::cdi
