// Reading and writing CDI specifications as JSON or YAML text with the standard's field names.
// Reading is strict: an unknown field or a field of the wrong type is an error that names the
// field. Writing leaves empty fields out.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "pkg/cdi/spec.h"

namespace vxu::cdi {

enum class Encoding { Json, Yaml };

// JSON when the file name ends in ".json", YAML otherwise.
Encoding EncodingOf(std::string_view fileName);

// Parses YAML or JSON text (JSON is told by its leading "{"). The result is not validated.
Result<Spec> ParseSpec(std::string_view text);
Result<Spec> SpecFromJson(const nlohmann::ordered_json& value);

// Reads, parses and validates a specification file: a regular file (or a link to one) of at most
// 16 MiB. Every error names the file.
Result<Spec> ReadSpecFile(const std::string& path);

// JSON text ends in a newline; YAML text starts with the document-start line "---".
std::string EncodeSpec(const Spec& spec, Encoding encoding);

// The JSON form of a record, empty fields left out, members in the standard's order.
nlohmann::ordered_json ToJson(const Spec& spec);
nlohmann::ordered_json ToJson(const ContainerEdits& edits);
nlohmann::ordered_json ToJson(const DeviceNode& node);
nlohmann::ordered_json ToJson(const Mount& mount);
nlohmann::ordered_json ToJson(const Hook& hook);

}  // namespace vxu::cdi
