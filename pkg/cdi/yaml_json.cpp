#include "pkg/cdi/yaml_json.h"

#include <re2/re2.h>

#include <cmath>

#include "internal/base/gofmt.h"
#include "pkg/cdi/yaml_reader.h"

namespace vxu::cdi {
namespace {

using nlohmann::ordered_json;

bool needsQuotes(const std::string& text) {
  static const RE2 safePlain("[A-Za-z_/][A-Za-z0-9_./=+@:,-]*");
  return !RE2::FullMatch(text, safePlain) || text.back() == ':' ||
         ResolvePlain(text).kind != Scalar::Kind::Text;
}

// The next code point of UTF-8 text, or the byte itself when it starts no valid sequence.
char32_t nextCodePoint(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
  if (length <= 1 || at + length > text.size()) {
    ++at;
    return lead;
  }
  char32_t rune = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return lead;
    }
    rune = (rune << 6) | (next & 0x3F);
  }
  at += length;
  return rune;
}

// A double-quoted scalar in ASCII: every other character escaped, so that readers that take
// U+2028 and U+2029 for line breaks see the same text as the others.
void writeQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (size_t at = 0; at < text.size();) {
    const char32_t c = nextCodePoint(text, at);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += char(c);
        } else if (c <= 0xFF) {
          out += fmt::format("\\x{:02x}", uint32_t(c));
        } else if (c <= 0xFFFF) {
          out += fmt::format("\\u{:04x}", uint32_t(c));
        } else {
          out += fmt::format("\\U{:08x}", uint32_t(c));
        }
    }
  }
  out += '"';
}

void writeText(std::string& out, const std::string& text) {
  if (needsQuotes(text)) {
    writeQuoted(out, text);
  } else {
    out += text;
  }
}

void writeScalar(std::string& out, const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::object:
      out += "{}";
      return;
    case ordered_json::value_t::array:
      out += "[]";
      return;
    case ordered_json::value_t::string:
      return writeText(out, value.get_ref<const std::string&>());
    case ordered_json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case ordered_json::value_t::number_integer:
      out += std::to_string(value.get<int64_t>());
      return;
    case ordered_json::value_t::number_unsigned:
      out += std::to_string(value.get<uint64_t>());
      return;
    case ordered_json::value_t::number_float: {
      const double number = value.get<double>();
      if (std::isnan(number)) {
        out += ".nan";
      } else if (std::isinf(number)) {
        out += number < 0 ? "-.inf" : ".inf";
      } else {
        // Shortest text that reads back as the same number, always with a point or exponent.
        std::string text = fmt::format("{}", number);
        if (text.find_first_of(".e") == std::string::npos)
          text += ".0";
        out += text;
      }
      return;
    }
    default:
      out += "~";
      return;
  }
}

bool isBlock(const ordered_json& value) {
  return (value.is_object() || value.is_array()) && !value.empty();
}

// Block style: a mapping's collections start on the next line, two spaces further in; the first
// entry of a collection that is a sequence item follows its "- " on the same line.
void writeBlock(std::string& out, const ordered_json& value, size_t indent, bool firstInline) {
  bool first = true;
  const auto startLine = [&] {
    if (!first || !firstInline)
      out.append(indent, ' ');
    first = false;
  };
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      startLine();
      writeText(out, key);
      out += ':';
      if (isBlock(item)) {
        out += '\n';
        writeBlock(out, item, indent + 2, false);
      } else {
        out += ' ';
        writeScalar(out, item);
        out += '\n';
      }
    }
    return;
  }
  for (const auto& item : value) {
    startLine();
    out += "- ";
    if (isBlock(item)) {
      writeBlock(out, item, indent + 2, true);
    } else {
      writeScalar(out, item);
      out += '\n';
    }
  }
}

}  // namespace

std::string JsonToYaml(const ordered_json& value) {
  std::string out = "---\n";
  if (isBlock(value)) {
    writeBlock(out, value, 0, false);
  } else {
    writeScalar(out, value);
    out += '\n';
  }
  return out;
}

}  // namespace vxu::cdi
