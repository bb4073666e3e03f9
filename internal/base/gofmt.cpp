/*
 * Quotes text with Go's escapes and checks UTF-8, both by taking one sequence at a time off the
 * front of a view. The two share one strict decoder, so a byte that fails the check is the same
 * byte that Quote writes as \xNN. Quote copies plain ASCII in runs and decodes only what stops a
 * run.
 */
#include "internal/base/gofmt.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vxu {
namespace {

struct DecodedRune {
  char32_t rune;
  size_t length;
};

// One UTF-8 sequence at the front of `text`, or nullopt when its first byte starts no valid one.
std::optional<DecodedRune> decodeRune(std::string_view text) {
  // The first byte is read without a size check, so callers must pass a non-empty text.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t rune = 0;
  // The smallest code point that needs this length. It refuses overlong forms: C0 AF decodes to
  // 0x2F, below 0x80.
  char32_t minimum = 0;
  if (lead < 0x80)
    return DecodedRune{lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2, rune = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, rune = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, rune = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length)
    return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80)
      return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF))
    return std::nullopt;
  return DecodedRune{rune, length};
}

bool isPrintable(char32_t rune) {
  if (rune < 0x20 || rune == 0x7F)
    return false;
  if (rune >= 0x80 && rune <= 0x9F)
    return false;
  return rune != 0xAD && rune != 0x2028 && rune != 0x2029 && rune != 0xFEFF && rune != 0xFFFE &&
         rune != 0xFFFF;
}

void appendEscaped(std::string& out, char32_t rune) {
  switch (rune) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (rune < 0x20 || rune == 0x7F) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(rune));
  } else if (rune <= 0xFFFF) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune));
  } else {
    out += fmt::format("\\U{:08x}", static_cast<unsigned>(rune));
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    // Printable ASCII other than the quote and the backslash, most of any text, is copied in
    // runs without decoding it rune by rune.
    const auto special = std::ranges::find_if(
        text, [](unsigned char c) { return c < 0x20 || c > 0x7e || c == '"' || c == '\\'; });
    // Zero when the text starts with a special byte; the append and the removal then do nothing.
    const auto plain = static_cast<size_t>(special - text.begin());
    out.append(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty())
      break;
    const auto decoded = decodeRune(text);
    if (!decoded) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text.front()));
      // Just one byte is dropped, so decoding resumes at the next one and a valid sequence after a
      // stray byte is kept.
      text.remove_prefix(1);
      continue;
    }
    if (decoded->rune == '"' || decoded->rune == '\\') {
      out += '\\';
      out += static_cast<char>(decoded->rune);
    } else if (isPrintable(decoded->rune)) {
      out.append(text.substr(0, decoded->length));
    } else {
      appendEscaped(out, decoded->rune);
    }
    text.remove_prefix(decoded->length);
  }
  out += '"';
  return out;
}

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const auto decoded = decodeRune(text);
    if (!decoded)
      return false;
    text.remove_prefix(decoded->length);
  }
  return true;
}

}  // namespace vxu
