// The bridge between YAML text and the JSON values that the specification codec reads and
// writes, so that both encodings share one strict decoder and one encoder.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace vxu::cdi {

// The most nodes a specification tree may hold, in either encoding. The specification of a
// 64-device host holds 6,000; every node costs a few hundred bytes once decoded.
inline constexpr size_t MaxTreeNodes = 250'000;

// Parses the first YAML document of `text` (YAML 1.1, with libyaml). Quoted scalars are texts;
// plain scalars are resolved the way YAML 1.1 readers do (the container engines' readers among
// them): null, bool (true, yes, on, ...), integers (decimal, 0x hex, 0 or 0o octal, 0b binary),
// floats, else text. Duplicate keys, keys that are not scalars, nesting deeper than 200 levels
// and documents that expand beyond MaxTreeNodes or 32 MiB of text (alias bombs) are errors.
Result<nlohmann::ordered_json> YamlToJson(std::string_view text);

// A YAML document that starts with "---". A text is quoted whenever a YAML 1.1 reader would
// otherwise take it for something else ("0", "yes", "1.5", ...).
std::string JsonToYaml(const nlohmann::ordered_json& value);

}  // namespace vxu::cdi
