/*
 * Turns JSON text into an object or an error fit to show the user. Exceptions from the JSON
 * library are caught here and do not reach the caller; `description` shortens their message first.
 */
#include "pkg/config/engine/json.h"

namespace vxu::engine {
namespace {

// The library's message without its "[json.exception...] " tag.
std::string description(const nlohmann::json::exception& err) {
  std::string_view text(err.what());
  // Cutting only when the text starts with "[" keeps a "] " further on in an untagged message from
  // being taken for the end of a tag.
  if (const auto tagEnd = text.find("] "); text.starts_with("[") && tagEnd != text.npos)
    text.remove_prefix(tagEnd + 2);
  return std::string(text);
}

}  // namespace

Result<nlohmann::json> ParseJsonObject(std::string_view text) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& err) {
    return Fail(Error(description(err)));
  }
  // Valid JSON such as null or an array parses without an exception, so it has to be refused
  // separately.
  if (!value.is_object())
    return Fail(Errorf("JSON {} is not an object", value.type_name()));
  return value;
}

}  // namespace vxu::engine
