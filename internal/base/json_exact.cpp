#include "internal/base/json_exact.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/strings.h"

namespace vxu {
namespace {

using json = nlohmann::ordered_json;

// Binary values never come from JSON text, so one subtype of them can carry number texts.
constexpr std::uint64_t rawNumberSubtype = 0x6e756d;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the JSON number at the start of `text`; 0 when it does not start with one.
size_t numberLength(std::string_view text) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && isDigit(text[i]))
      ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-')
    ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (i >= text.size() || text[i] < '1' || text[i] > '9' || !digits()) {
    return 0;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits())
      return 0;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    if (!digits())
      return 0;
  }
  return i;
}

// A number as the tree's own integer or double when that writes the same text back.
json numberValue(std::string_view text) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (text.front() == '-') {
      int64_t value = 0;
      const auto [end, ec] = std::from_chars(first, last, value);
      if (ec == std::errc() && end == last && value != 0)
        return json(value);  // not "-0"
    } else {
      uint64_t value = 0;
      const auto [end, ec] = std::from_chars(first, last, value);
      if (ec == std::errc() && end == last)
        return json(value);
    }
  } else {
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc() && end == last) {
      json number(value);
      if (number.dump() == text)
        return number;
    }
  }
  return RawJsonNumber(text);
}

// Code points as UTF-8; a surrogate gets the three-byte form that no UTF-8 text holds, so a
// lone surrogate escape stays recognisable for the writer.
void appendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string describe(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F)
    return fmt::format("invalid character '{}'", c);
  return fmt::format("invalid byte 0x{:02x}", byte);
}

class Parser {
 public:
  Parser(std::string_view text, JsonReadOptions options) : text_(text), options_(options) {}

  Result<json> Parse() {
    while (true) {
      auto begun = begin();
      if (!begun)
        return Fail(begun.error());
      if (!*begun)
        continue;  // a container was opened: its first value follows
      auto settled = settle(std::move(**begun));
      if (!settled)
        return Fail(settled.error());
      if (*settled)
        return finish(std::move(**settled));
    }
  }

 private:
  // An open container. Frames are kept when their container closes and serve the next one at
  // the same depth, so that their vectors are allocated once per depth, not once per container.
  struct Frame {
    bool object = false;
    std::vector<std::pair<std::string, json>> members;
    std::vector<json> elements;
    std::string key;
  };

  // Reads a scalar or an empty container whole, or opens a container (no value yet).
  Result<std::optional<json>> begin() {
    skipSpace();
    if (atEnd())
      return fail("unexpected end of JSON input");
    const char c = text_[pos_];
    if (c != '{' && c != '[')
      return parseScalar();
    if (depth_ >= options_.maxDepth)
      return fail(fmt::format("nesting deeper than {} levels", options_.maxDepth));
    ++pos_;
    skipSpace();
    if (!atEnd() && text_[pos_] == (c == '{' ? '}' : ']')) {
      ++pos_;
      return json(c == '{' ? json::value_t::object : json::value_t::array);
    }
    Frame& frame = open(c == '{');
    if (frame.object) {
      if (auto key = parseKey(frame.key); !key)
        return Fail(key.error());
    }
    return std::nullopt;
  }

  Frame& open(bool object) {
    if (depth_ == frames_.size())
      frames_.emplace_back();
    Frame& frame = frames_[depth_++];
    frame.object = object;
    frame.members.clear();
    frame.elements.clear();
    return frame;
  }

  // Hands a finished value to its container and closes every container that ends after it. The
  // result is the whole document once the outermost value is done, nothing while a next member
  // or element follows.
  Result<std::optional<json>> settle(json&& value) {
    while (depth_ > 0) {
      Frame& frame = frames_[depth_ - 1];
      if (frame.object) {
        frame.members.emplace_back(std::move(frame.key), std::move(value));
      } else {
        frame.elements.push_back(std::move(value));
      }
      skipSpace();
      if (atEnd())
        return fail("unexpected end of JSON input");
      const char next = text_[pos_];
      if (next == ',') {
        ++pos_;
        if (frame.object) {
          if (auto key = parseKey(frame.key); !key)
            return Fail(key.error());
        }
        return std::nullopt;
      }
      if (next != (frame.object ? '}' : ']')) {
        return fail(describe(next) +
                    (frame.object ? " after object key:value pair" : " after array element"));
      }
      ++pos_;
      value = frame.object ? objectOf(frame.members) : arrayOf(frame.elements);
      --depth_;
    }
    return value;
  }

  bool atEnd() const { return pos_ >= text_.size(); }

  void skipSpace() {
    while (!atEnd()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
        return;
      ++pos_;
    }
  }

  std::unexpected<Error> fail(std::string_view what) const {
    return Fail(Errorf("{} at offset {}", what, pos_));
  }

  Result<json> finish(json value) {
    skipSpace();
    if (!options_.allowTrailing && !atEnd())
      return fail(describe(text_[pos_]) + " after top-level value");
    return value;
  }

  Result<> parseKey(std::string& key) {
    skipSpace();
    if (atEnd())
      return fail("unexpected end of JSON input");
    if (text_[pos_] != '"')
      return fail(describe(text_[pos_]) + " looking for beginning of object key string");
    if (auto parsed = parseString(key); !parsed)
      return parsed;
    skipSpace();
    if (atEnd())
      return fail("unexpected end of JSON input");
    if (text_[pos_] != ':')
      return fail(describe(text_[pos_]) + " after object key");
    ++pos_;
    return {};
  }

  Result<json> parseScalar() {
    const char c = text_[pos_];
    if (c == '"') {
      std::string text;
      if (auto parsed = parseString(text); !parsed)
        return Fail(parsed.error());
      return json(std::move(text));
    }
    if (c == '-' || isDigit(c)) {
      const size_t length = numberLength(text_.substr(pos_));
      if (length == 0)
        return fail("invalid number");
      const auto text = text_.substr(pos_, length);
      pos_ += length;
      return numberValue(text);
    }
    if (literal("true"))
      return json(true);
    if (literal("false"))
      return json(false);
    if (literal("null"))
      return json(nullptr);
    return fail(describe(c) + " looking for beginning of value");
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word)
      return false;
    pos_ += word.size();
    return true;
  }

  Result<uint32_t> hex4() {
    uint32_t unit = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (atEnd())
        return fail("unexpected end of JSON input");
      const char c = text_[pos_];
      uint32_t digit = 0;
      if (isDigit(c)) {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return fail(describe(c) + " in \\u hexadecimal character escape");
      }
      unit = unit * 16 + digit;
    }
    return unit;
  }

  Result<> unicodeEscape(std::string& out) {
    auto unit = hex4();
    if (!unit)
      return Fail(unit.error());
    uint32_t cp = *unit;
    if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      const size_t after = pos_;
      pos_ += 2;
      const auto low = hex4();
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
      } else {
        pos_ = after;  // a lone high surrogate; the next escape is read on its own
      }
    }
    appendCodePoint(out, cp);
    return {};
  }

  Result<> parseString(std::string& out) {
    out.clear();
    ++pos_;
    while (true) {
      const size_t start = pos_;
      while (!atEnd() && JsonStringPlainBytes[static_cast<unsigned char>(text_[pos_])])
        ++pos_;
      out.append(text_.substr(start, pos_ - start));
      if (atEnd())
        return fail("unexpected end of JSON input");
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c != '\\')
        return fail(describe(c) + " in string literal");
      ++pos_;
      if (atEnd())
        return fail("unexpected end of JSON input");
      const char escape = text_[pos_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (auto done = unicodeEscape(out); !done)
            return done;
          break;
        default:
          --pos_;
          return fail(describe(escape) + " in string escape code");
      }
    }
  }

  // The elements moved into an array of their exact size. Containers here are made from their
  // type: json::array() and json::object() build them from an initializer list, at some hundred
  // instructions each.
  static json arrayOf(std::vector<json>& elements) {
    json array(json::value_t::array);
    auto& items = *array.get_ptr<json::array_t*>();
    items.reserve(elements.size());
    std::move(elements.begin(), elements.end(), std::back_inserter(items));
    return array;
  }

  // The members in order of first appearance; a repeated key takes the value of its last one.
  // Keys of a large object are matched by a hash, so that it costs no more per member than a
  // small one; those of a small object, as most are, by comparing them, which is cheaper there
  // than building a hash table.
  static json objectOf(std::vector<std::pair<std::string, json>>& members) {
    constexpr size_t smallObject = 16;
    if (members.size() > smallObject)
      return largeObjectOf(members);
    json object(json::value_t::object);
    auto& map = *object.get_ptr<json::object_t*>();
    map.reserve(members.size());
    for (auto& [key, value] : members) {
      const auto same = std::find_if(map.begin(), map.end(),
                                     [&](const auto& member) { return member.first == key; });
      if (same != map.end()) {
        same->second = std::move(value);
      } else {
        map.emplace_back(std::move(key), std::move(value));
      }
    }
    return object;
  }

  static json largeObjectOf(std::vector<std::pair<std::string, json>>& members) {
    std::vector<size_t> slot(members.size());
    size_t count = 0;
    std::unordered_map<std::string_view, size_t> first;
    first.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      const auto [found, added] = first.try_emplace(members[i].first, count);
      slot[i] = found->second;
      if (added)
        ++count;
    }
    json object(json::value_t::object);
    auto& map = *object.get_ptr<json::object_t*>();
    map.reserve(count);
    for (size_t i = 0; i < members.size(); ++i) {
      if (slot[i] == map.size()) {
        map.emplace_back(std::move(members[i].first), std::move(members[i].second));
      } else {
        (map.begin() + static_cast<std::ptrdiff_t>(slot[i]))->second = std::move(members[i].second);
      }
    }
    return object;
  }

  std::string_view text_;
  JsonReadOptions options_;
  size_t pos_ = 0;
  std::vector<Frame> frames_;
  size_t depth_ = 0;  // the open containers: frames_[0, depth_)
};

// The length of the UTF-8 sequence of two to four bytes at `s[i]`; 0 when none starts there.
size_t utf8Length(std::string_view s, size_t i) {
  auto continues = [&](size_t k, unsigned char low = 0x80, unsigned char high = 0xBF) {
    if (i + k >= s.size())
      return false;
    const auto c = static_cast<unsigned char>(s[i + k]);
    return c >= low && c <= high;
  };
  const auto c = static_cast<unsigned char>(s[i]);
  if (c >= 0xC2 && c <= 0xDF)
    return continues(1) ? 2 : 0;
  if (c == 0xE0)
    return continues(1, 0xA0) && continues(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
    return continues(1) && continues(2) ? 3 : 0;
  if (c == 0xED)
    return continues(1, 0x80, 0x9F) && continues(2) ? 3 : 0;
  if (c == 0xF0)
    return continues(1, 0x90) && continues(2) && continues(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3)
    return continues(1) && continues(2) && continues(3) ? 4 : 0;
  if (c == 0xF4)
    return continues(1, 0x80, 0x8F) && continues(2) && continues(3) ? 4 : 0;
  return 0;
}

// The three-byte form of a surrogate at `s[i]`, as the parser stores a lone surrogate escape.
bool isSurrogate(std::string_view s, size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
         (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0 &&
         (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
}

class Writer {
 public:
  std::string Write(const json& root) {
    // Containers are walked by index over their own vectors: the tree's iterators dispatch on the
    // value type at every step.
    struct Frame {
      const json::object_t* members = nullptr;  // the object being written, or
      const json::array_t* elements = nullptr;  // the array
      size_t next = 0;
    };
    std::vector<Frame> stack;
    auto open = [&](const json& value) {
      if (!value.is_object() && !value.is_array())
        return scalar(value);
      if (value.empty()) {
        out_ += value.is_object() ? "{}" : "[]";
        return;
      }
      out_ += value.is_object() ? '{' : '[';
      stack.push_back(value.is_object() ? Frame{.members = value.get_ptr<const json::object_t*>()}
                                        : Frame{.elements = value.get_ptr<const json::array_t*>()});
    };
    open(root);
    while (!stack.empty()) {
      Frame& top = stack.back();
      const size_t size = top.members ? top.members->size() : top.elements->size();
      if (top.next == size) {
        out_ += top.members ? '}' : ']';
        stack.pop_back();
        continue;
      }
      if (top.next > 0)
        out_ += ',';
      const json* child = nullptr;
      if (top.members) {
        const auto& member = *(top.members->begin() + static_cast<std::ptrdiff_t>(top.next));
        string(member.first);
        out_ += ':';
        child = &member.second;
      } else {
        child = &(*top.elements)[top.next];
      }
      ++top.next;
      open(*child);
    }
    return std::move(out_);
  }

 private:
  void scalar(const json& value) {
    switch (value.type()) {
      case json::value_t::string:
        return string(value.get_ref<const std::string&>());
      case json::value_t::number_integer:
        return integer(value.get<int64_t>());
      case json::value_t::number_unsigned:
        return integer(value.get<uint64_t>());
      case json::value_t::boolean:
        out_ += value.get<bool>() ? "true" : "false";
        return;
      case json::value_t::null:
        out_ += "null";
        return;
      case json::value_t::binary:
        if (const auto text = RawJsonNumberText(value);
            !text.empty() && numberLength(text) == text.size()) {
          out_ += text;
          return;
        }
        break;
      default:
        break;
    }
    out_ += value.dump();  // doubles as the JSON library writes them
  }

  template <typename T>
  void integer(T value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_.append(buffer, end);
  }

  void escape(uint32_t unit) { fmt::format_to(std::back_inserter(out_), "\\u{:04x}", unit); }

  void asciiEscape(char c) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        return;
      case '\\':
        out_ += "\\\\";
        return;
      case '\b':
        out_ += "\\b";
        return;
      case '\f':
        out_ += "\\f";
        return;
      case '\n':
        out_ += "\\n";
        return;
      case '\r':
        out_ += "\\r";
        return;
      case '\t':
        out_ += "\\t";
        return;
      default:
        escape(static_cast<unsigned char>(c));  // other controls, "<", ">" and "&"
    }
  }

  // The bytes written as they are: printable ASCII but for the quote, the backslash and the
  // markup characters.
  static constexpr ByteSet plainBytes = ByteTable(0x20, 0x80, "\"\\<>&");

  static bool plain(char c) { return plainBytes[static_cast<unsigned char>(c)]; }

  void string(std::string_view s) {
    out_ += '"';
    size_t i = 0;
    size_t escapedHighSurrogateEnd = std::string_view::npos;
    while (i < s.size()) {
      const size_t start = i;
      while (i < s.size() && plain(s[i]))
        ++i;
      out_.append(s.substr(start, i - start));
      if (i >= s.size())
        break;
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        asciiEscape(s[i]);
        ++i;
      } else if (const size_t length = utf8Length(s, i); length != 0) {
        if (length == 3 && c == 0xE2 && s[i + 1] == '\x80' &&
            (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
          escape(s[i + 2] == '\xA8' ? 0x2028 : 0x2029);
        } else {
          out_.append(s.substr(i, length));
        }
        i += length;
      } else if (isSurrogate(s, i)) {
        const uint32_t unit = 0xD000 | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                              (static_cast<unsigned char>(s[i + 2]) & 0x3F);
        // A low surrogate right after an escaped high one would read back as one pair with it:
        // it keeps its bytes instead.
        if (unit >= 0xDC00 && escapedHighSurrogateEnd == i) {
          out_.append(s.substr(i, 3));
        } else {
          escape(unit);
          if (unit < 0xDC00)
            escapedHighSurrogateEnd = i + 3;
        }
        i += 3;
      } else {
        out_ += s[i];  // not UTF-8: kept as it was read
        ++i;
      }
    }
    out_ += '"';
  }

  std::string out_;
};

}  // namespace

Result<nlohmann::ordered_json> ParseJsonExact(std::string_view text, JsonReadOptions options) {
  return Parser(text, options).Parse();
}

std::string DumpJsonExact(const nlohmann::ordered_json& value) {
  return Writer().Write(value);
}

nlohmann::ordered_json RawJsonNumber(std::string_view text) {
  return json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), rawNumberSubtype);
}

std::string_view RawJsonNumberText(const nlohmann::ordered_json& value) {
  if (!value.is_binary())
    return {};
  const auto& binary = value.get_binary();
  if (!binary.has_subtype() || binary.subtype() != rawNumberSubtype)
    return {};
  return {reinterpret_cast<const char*>(binary.data()), binary.size()};
}

}  // namespace vxu
