// YAML text for JSON values, as the specification writer encodes YAML, and the JSON tree of a YAML
// text, as the reader of specifications sees it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "pkg/cdi/yaml_reader.h"

namespace vxu::cdi {

// The tree of the first YAML document of `text`, read as YamlReader reads it.
Result<nlohmann::ordered_json> YamlToJson(std::string_view text);

// A YAML document that starts with "---". A text is quoted whenever a YAML 1.1 reader would
// otherwise take it for something else ("0", "yes", "1.5", ...).
std::string JsonToYaml(const nlohmann::ordered_json& value);

}  // namespace vxu::cdi
