#include "pkg/cdi/yaml_json.h"

#include <re2/re2.h>
#include <yaml.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "internal/base/gofmt.h"

namespace vxu::cdi {
namespace {

using nlohmann::ordered_json;

// Aliases let a small document name the same node many times; expanding one into JSON values
// is stopped long before it could exhaust memory, whether by many small nodes or by a large text
// repeated.
constexpr size_t maxNodes = MaxTreeNodes;
constexpr size_t maxTextBytes = 32 << 20;
// The code that walks the tree recurses; nesting is bounded long before the stack is.
// Specifications nest six levels deep.
constexpr size_t maxDepth = 200;

const std::set<std::string_view>& nullWords() {
  static const std::set<std::string_view> words{"", "~", "null", "Null", "NULL"};
  return words;
}

const std::set<std::string_view>& trueWords() {
  static const std::set<std::string_view> words{"y",    "Y",    "yes", "Yes", "YES", "true",
                                                "True", "TRUE", "on",  "On",  "ON"};
  return words;
}

const std::set<std::string_view>& falseWords() {
  static const std::set<std::string_view> words{"n",     "N",     "no",  "No",  "NO", "false",
                                                "False", "FALSE", "off", "Off", "OFF"};
  return words;
}

std::optional<ordered_json> resolveInteger(std::string_view plain) {
  static const RE2 pattern("([-+]?)(0b[01_]+|0x[0-9a-fA-F_]+|0o?[0-7_]+|[1-9][0-9_]*|0)");
  std::string sign, digits;
  if (!RE2::FullMatch(plain, pattern, &sign, &digits))
    return std::nullopt;
  int base = 10;
  if (digits.starts_with("0b")) {
    base = 2, digits.erase(0, 2);
  } else if (digits.starts_with("0x")) {
    base = 16, digits.erase(0, 2);
  } else if (digits.starts_with("0o")) {
    base = 8, digits.erase(0, 2);
  } else if (digits.size() > 1 && digits[0] == '0') {
    base = 8, digits.erase(0, 1);
  }
  std::erase(digits, '_');
  if (digits.empty())
    return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  if (sign != "-")
    return ordered_json(magnitude);
  if (magnitude > uint64_t(INT64_MAX) + 1)
    return std::nullopt;
  return ordered_json(int64_t(0 - magnitude));
}

std::optional<ordered_json> resolveFloat(std::string_view plain) {
  static const RE2 number(R"([-+]?(\.[0-9]+|[0-9][0-9_]*\.[0-9_]*)([eE][-+]?[0-9]+)?)");
  static const RE2 infinity(R"([-+]?\.(inf|Inf|INF))");
  static const RE2 notANumber(R"(\.(nan|NaN|NAN))");
  if (RE2::FullMatch(plain, notANumber))
    return std::numeric_limits<double>::quiet_NaN();
  if (RE2::FullMatch(plain, infinity)) {
    const double inf = std::numeric_limits<double>::infinity();
    return plain.front() == '-' ? -inf : inf;
  }
  if (!RE2::FullMatch(plain, number))
    return std::nullopt;
  std::string text(plain);
  std::erase(text, '_');
  return ordered_json(std::strtod(text.c_str(), nullptr));
}

ordered_json resolvePlain(const std::string& plain) {
  if (nullWords().contains(plain))
    return nullptr;
  if (trueWords().contains(plain))
    return true;
  if (falseWords().contains(plain))
    return false;
  // Most scalars are names and paths; only these can start a number.
  if (plain.empty() || std::string_view("+-.0123456789").find(plain[0]) == std::string_view::npos)
    return plain;
  if (auto integer = resolveInteger(plain))
    return *integer;
  if (auto real = resolveFloat(plain))
    return *real;
  return plain;
}

// What an alias stands for: the anchored node's value and what it cost to build, so that every
// copy of it is counted as if it had been written out.
struct AnchoredNode {
  ordered_json value;
  std::optional<std::string> text;  // a scalar's own text, for an alias used as a mapping key
  size_t nodes = 0;
  size_t bytes = 0;
};

// One libyaml event, released when it goes out of scope.
struct YamlEvent {
  yaml_event_t raw{};
  YamlEvent() = default;
  YamlEvent(const YamlEvent&) = delete;
  YamlEvent& operator=(const YamlEvent&) = delete;
  ~YamlEvent() { yaml_event_delete(&raw); }
};

std::string asText(const yaml_char_t* text) {
  return text ? reinterpret_cast<const char*>(text) : "";
}

// Builds the JSON tree of the first document straight from the parser's events, so that no
// intermediate node tree is made. Alias expansion is bounded by the nodes and the bytes of text
// it produces, nesting by the number of open collections; the parser itself keeps no recursion.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view text) {
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) {
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size());
    }
  }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;
  ~TreeBuilder() {
    if (ready_)
      yaml_parser_delete(&parser_);
  }

  Result<ordered_json> build() {
    if (!ready_)
      return Fail(Error("invalid YAML: out of memory"));
    for (;;) {
      YamlEvent event;
      if (yaml_parser_parse(&parser_, &event.raw) == 0)
        return Fail(parseError());
      if (auto handled = handle(event.raw); !handled)
        return Fail(handled.error());
      // Only the first document counts.
      if (event.raw.type == YAML_DOCUMENT_END_EVENT || event.raw.type == YAML_STREAM_END_EVENT)
        return std::move(root_).value_or(nullptr);
    }
  }

 private:
  struct Collection {
    ordered_json value;
    std::string anchor;
    size_t nodesBefore = 0;
    size_t bytesBefore = 0;
    std::optional<std::string> key;  // in a mapping, the key whose value comes next
  };

  Result<> handle(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_SCALAR_EVENT:
        return scalar(event);
      case YAML_SEQUENCE_START_EVENT:
        return open(ordered_json::array(), event.data.sequence_start.anchor);
      case YAML_MAPPING_START_EVENT:
        return open(ordered_json::object(), event.data.mapping_start.anchor);
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        return close();
      case YAML_ALIAS_EVENT:
        return alias(asText(event.data.alias.anchor));
      default:
        return {};
    }
  }

  bool expectsKey() const {
    return !open_.empty() && open_.back().value.is_object() && !open_.back().key;
  }

  Result<> scalar(const yaml_event_t& event) {
    const auto& s = event.data.scalar;
    std::string text(reinterpret_cast<const char*>(s.value), s.length);
    if (auto counted = count(1, text.size()); !counted)
      return counted;
    const std::string anchor = asText(s.anchor);
    if (expectsKey() && anchor.empty())
      return add(nullptr, std::move(text));
    // A scalar tagged as a text is text, one with another tag is resolved; an untagged quoted or
    // block scalar is text.
    const std::string tag = asText(s.tag);
    const bool isText = tag == "!" || tag == "tag:yaml.org,2002:str" ||
                        (tag.empty() && s.style != YAML_PLAIN_SCALAR_STYLE);
    ordered_json value = isText ? ordered_json(text) : resolvePlain(text);
    if (!anchor.empty())
      anchors_[anchor] = AnchoredNode{value, text, 1, text.size()};
    return add(std::move(value), std::move(text));
  }

  Result<> open(ordered_json empty, const yaml_char_t* anchor) {
    if (expectsKey())
      return Fail(Error("mapping key is not a scalar"));
    if (open_.size() >= maxDepth)
      return Fail(Errorf("document nested deeper than {} levels", maxDepth));
    if (auto counted = count(1, 0); !counted)
      return counted;
    open_.push_back(Collection{.value = std::move(empty),
                               .anchor = asText(anchor),
                               .nodesBefore = nodes_ - 1,
                               .bytesBefore = bytes_});
    return {};
  }

  Result<> close() {
    Collection done = std::move(open_.back());
    open_.pop_back();
    if (!done.anchor.empty()) {
      const size_t nodes = nodes_ - done.nodesBefore;
      const size_t bytes = bytes_ - done.bytesBefore;
      // The anchor keeps a copy of its own, which costs what the node cost.
      if (auto counted = count(nodes, bytes); !counted)
        return counted;
      anchors_[done.anchor] = AnchoredNode{done.value, std::nullopt, nodes, bytes};
    }
    return add(std::move(done.value), std::nullopt);
  }

  Result<> alias(const std::string& anchor) {
    const auto found = anchors_.find(anchor);
    if (found == anchors_.end())
      return Fail(Errorf("unknown anchor {}", Quote(anchor)));
    const AnchoredNode& node = found->second;
    if (auto counted = count(node.nodes, node.bytes); !counted)
      return counted;
    return add(node.value, node.text);
  }

  // Puts a finished node into the collection that holds it, or makes it the document.
  Result<> add(ordered_json value, std::optional<std::string> text) {
    if (open_.empty()) {
      root_ = std::move(value);
      return {};
    }
    Collection& parent = open_.back();
    if (parent.value.is_array()) {
      parent.value.push_back(std::move(value));
      return {};
    }
    if (parent.key) {
      parent.value[*parent.key] = std::move(value);
      parent.key.reset();
      return {};
    }
    if (!text)
      return Fail(Error("mapping key is not a scalar"));
    // Kept as written, as in JSON: the end-to-end tests of hostile files match it.
    if (parent.value.contains(*text))
      return Fail(Errorf("duplicate key {}", Quote(*text)));
    parent.key = std::move(text);
    return {};
  }

  // Kept as written: the end-to-end tests of hostile files match these texts.
  Result<> count(size_t nodes, size_t bytes) {
    nodes_ += nodes;
    bytes_ += bytes;
    if (nodes_ > maxNodes)
      return Fail(Errorf("document too large: more than {} nodes", maxNodes));
    if (bytes_ > maxTextBytes)
      return Fail(Errorf("document too large: more than {} bytes of text", maxTextBytes));
    return {};
  }

  Error parseError() const {
    const std::string problem = parser_.problem ? parser_.problem : "unknown error";
    if (parser_.error == YAML_MEMORY_ERROR)
      return Error("invalid YAML: out of memory");
    if (parser_.error == YAML_READER_ERROR)
      return Errorf("invalid YAML: byte {}: {}", parser_.problem_offset, problem);
    std::string text =
        fmt::format("invalid YAML: line {}, column {}: {}", parser_.problem_mark.line + 1,
                    parser_.problem_mark.column + 1, problem);
    if (parser_.context)
      text += fmt::format(" ({})", parser_.context);
    return Error(std::move(text));
  }

  yaml_parser_t parser_{};
  bool ready_ = false;
  std::vector<Collection> open_;
  std::map<std::string, AnchoredNode> anchors_;
  std::optional<ordered_json> root_;
  size_t nodes_ = 0;
  size_t bytes_ = 0;
};

bool needsQuotes(const std::string& text) {
  static const RE2 safePlain("[A-Za-z_/][A-Za-z0-9_./=+@:,-]*");
  return !RE2::FullMatch(text, safePlain) || text.back() == ':' || !resolvePlain(text).is_string();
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

Result<ordered_json> YamlToJson(std::string_view text) {
  return TreeBuilder(text).build();
}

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
