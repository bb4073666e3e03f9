#include "pkg/cdi/yaml_json.h"

#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <set>

#include "internal/base/gofmt.h"

namespace vxu::cdi {
namespace {

using nlohmann::ordered_json;

// Aliases let a small document name the same node many times; expanding one into JSON values
// is stopped long before it could exhaust memory. Real specifications hold a few thousand nodes.
constexpr size_t maxNodes = 1'000'000;
// A node may contain itself through an alias; nesting is bounded long before the stack is.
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
  if (auto integer = resolveInteger(plain))
    return *integer;
  if (auto real = resolveFloat(plain))
    return *real;
  return plain;
}

// YAML text is Unicode; bytes that are not UTF-8 would come out changed when written again.
bool isUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    if (length == 0 || i + length > text.size())
      return false;
    uint32_t rune = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      rune = (rune << 6) | (next & 0x3F);
    }
    static constexpr uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (rune < minimum[length] || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

class converter {
 public:
  Result<ordered_json> convert(const YAML::Node& node) {
    if (++nodes_ > maxNodes)
      return Fail(Errorf("document too large: more than {} nodes", maxNodes));
    if (depth_ >= maxDepth)
      return Fail(Errorf("document nested deeper than {} levels", maxDepth));
    ++depth_;
    auto converted = convertNode(node);
    --depth_;
    return converted;
  }

 private:
  Result<ordered_json> convertNode(const YAML::Node& node) {
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return ordered_json(nullptr);
      case YAML::NodeType::Scalar:
        return scalar(node);
      case YAML::NodeType::Sequence:
        return sequence(node);
      case YAML::NodeType::Map:
        return map(node);
    }
    return ordered_json(nullptr);
  }

  static Result<ordered_json> scalar(const YAML::Node& node) {
    if (!isUtf8(node.Scalar()))
      return Fail(Errorf("invalid UTF-8 in {}", Quote(node.Scalar())));
    // "!" marks a quoted (or block) scalar, which is always text.
    if (node.Tag() == "!" || node.Tag() == "tag:yaml.org,2002:str")
      return node.Scalar();
    return resolvePlain(node.Scalar());
  }

  Result<ordered_json> sequence(const YAML::Node& node) {
    ordered_json list = ordered_json::array();
    for (const auto& item : node) {
      auto value = convert(item);
      if (!value)
        return value;
      list.push_back(std::move(*value));
    }
    return list;
  }

  Result<ordered_json> map(const YAML::Node& node) {
    ordered_json object = ordered_json::object();
    for (const auto& entry : node) {
      if (!entry.first.IsScalar())
        return Fail(Error("mapping key is not a scalar"));
      const std::string& key = entry.first.Scalar();
      if (!isUtf8(key))
        return Fail(Errorf("invalid UTF-8 in {}", Quote(key)));
      if (object.contains(key))
        return Fail(Errorf("duplicate key {}", Quote(key)));
      auto value = convert(entry.second);
      if (!value)
        return value;
      object[key] = std::move(*value);
    }
    return object;
  }

  size_t nodes_ = 0;
  size_t depth_ = 0;
};

bool needsQuotes(const std::string& text) {
  static const RE2 safePlain("[A-Za-z_/][A-Za-z0-9_./=+@:,-]*");
  return !RE2::FullMatch(text, safePlain) || text.back() == ':' || !resolvePlain(text).is_string();
}

void emit(YAML::Emitter& out, const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::object:
      out << YAML::BeginMap;
      for (const auto& [key, item] : value.items()) {
        out << YAML::Key;
        if (needsQuotes(key))
          out << YAML::DoubleQuoted;
        out << key << YAML::Value;
        emit(out, item);
      }
      out << YAML::EndMap;
      return;
    case ordered_json::value_t::array:
      out << YAML::BeginSeq;
      for (const auto& item : value)
        emit(out, item);
      out << YAML::EndSeq;
      return;
    case ordered_json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (needsQuotes(text))
        out << YAML::DoubleQuoted;
      out << text;
      return;
    }
    case ordered_json::value_t::boolean:
      out << value.get<bool>();
      return;
    case ordered_json::value_t::number_integer:
      out << value.get<int64_t>();
      return;
    case ordered_json::value_t::number_unsigned:
      out << value.get<uint64_t>();
      return;
    case ordered_json::value_t::number_float:
      out << value.get<double>();
      return;
    default:
      out << YAML::Null;
      return;
  }
}

}  // namespace

Result<ordered_json> YamlToJson(std::string_view text) {
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    return converter().convert(root);
  } catch (const YAML::Exception& err) {
    return Fail(Errorf("invalid YAML: {}", err.what()));
  }
}

std::string JsonToYaml(const ordered_json& value) {
  YAML::Emitter out;
  // Some readers take U+2028 and U+2029 for line breaks; escaped, every reader sees the same text.
  out.SetOutputCharset(YAML::EscapeNonAscii);
  out << YAML::BeginDoc;
  emit(out, value);
  std::string text = out.c_str();
  if (!text.empty() && text.back() != '\n')
    text += '\n';
  return text;
}

}  // namespace vxu::cdi
