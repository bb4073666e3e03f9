#include "internal/base/json_text.h"

namespace vxu {
namespace {

// Outside strings JSON text never holds these characters, so escaping them in the whole text only
// touches string contents.
std::string escapeForReaders(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string DumpJson(const nlohmann::ordered_json& value, int indent) {
  return escapeForReaders(value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string DumpJson(const nlohmann::json& value, int indent) {
  return escapeForReaders(value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace vxu
