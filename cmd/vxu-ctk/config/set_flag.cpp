/*
 * Turns a "key[=value]" text into a typed key and value, or into an error that says what was
 * refused. SetFlagToKeyValue cuts the text at the first "=", has GetField walk the field
 * descriptions along the dotted key, and parses the rest by the kind of the field found. The
 * lookup comes first, so an unknown key is reported before a missing or malformed value. Failures
 * other than the unsupported-type one wrap an error defined here, which callers can test with Is.
 */
#include "cmd/vxu-ctk/config/set_flag.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "internal/base/gofmt.h"

namespace vxu::ctk::config {

const Error ErrInvalidConfigOption("invalid config option");
const Error ErrInvalidFormat("invalid format");
const Error ErrUndefinedField("undefined field");
const Error ErrInvalidValue("invalid value");

namespace {

using vxu::config::FieldInfo;
using vxu::config::FieldKind;

// N separators give N + 1 pieces, empty ones included: "a::b" at ":" gives "a", "" and "b", and an
// empty text gives one empty piece. `separator` must not be empty, since the loop moves on by its
// length.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator)) {
    pieces.emplace_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  pieces.emplace_back(text);
  return pieces;
}

Result<bool> parseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> truths{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> falsehoods{"0",     "f",     "F",
                                                              "FALSE", "false", "False"};
  if (std::ranges::find(truths, text) != truths.end())
    return true;
  if (std::ranges::find(falsehoods, text) != falsehoods.end())
    return false;
  return Fail(Errorf("parsing {}: invalid syntax", Quote(text)));
}

Result<std::int64_t> parseInt(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (err == std::errc::result_out_of_range)
    return Fail(Errorf("parsing {}: value out of range", Quote(text)));
  // from_chars stops without an error at the first character that is no digit: "4x" yields 4 with
  // `end` at the "x", and comparing `end` with the end of the text refuses it.
  if (err != std::errc() || end != text.data() + text.size() || text.empty())
    return Fail(Errorf("parsing {}: invalid syntax", Quote(text)));
  return value;
}

}  // namespace

Result<const FieldInfo*> GetStruct(std::span<const FieldInfo> fields,
                                   std::span<const std::string> components) {
  if (components.empty())
    return Fail(Wrapf("{}: no fields selected", ErrUndefinedField));
  for (const auto& field : fields) {
    // What follows a comma in a described key is ignored; without a comma, find gives npos and the
    // whole key is compared.
    if (field.key.substr(0, field.key.find(',')) != components.front())
      continue;
    if (components.size() == 1)
      return &field;
    // A field that is not a table has no fields, so the next component names nothing.
    return GetStruct(field.fields, components.subspan(1));
  }
  return Fail(Wrapf("{}: {}", ErrUndefinedField, Quote(components.front())));
}

Result<const FieldInfo*> GetField(std::string_view key) {
  const auto components = split(key, ".");
  return GetStruct(vxu::config::ConfigFields(), components);
}

Result<KeyValue> SetFlagToKeyValue(std::string_view setFlag, std::string_view separator) {
  // Later "=" signs belong to the value: "default-kind=a=b" has the value "a=b". With no "=",
  // substr(0, npos) takes the whole text as the key.
  const size_t equals = setFlag.find('=');
  const std::string key(setFlag.substr(0, equals));
  auto field = GetField(key);
  if (!field)
    return Fail(Wrapf("{}: {}", ErrInvalidConfigOption, field.error()));
  const FieldKind kind = (*field)->kind;

  if (equals == std::string_view::npos) {
    if (kind == FieldKind::Bool)
      return KeyValue{key, true};
    return Fail(Wrapf("{}: expected key=value; got {}", ErrInvalidFormat, setFlag));
  }
  const std::string_view text = setFlag.substr(equals + 1);
  // TOML text is Unicode: other bytes would be written as different characters.
  if (!vxu::IsValidUtf8(text))
    return Fail(Wrapf("{}: {} is not valid UTF-8", ErrInvalidFormat, Quote(text)));
  switch (kind) {
    case FieldKind::Bool: {
      auto parsed = parseBool(text);
      if (!parsed)
        return Fail(Wrapf("{}: {}; {} takes true or false", ErrInvalidFormat, parsed.error(), key));
      return KeyValue{key, *parsed};
    }
    case FieldKind::Int: {
      auto parsed = parseInt(text);
      if (!parsed)
        return Fail(Wrapf("{}: {}", ErrInvalidFormat, parsed.error()));
      return KeyValue{key, *parsed};
    }
    case FieldKind::Text:
      // Refused here rather than by every container that the file would fail.
      if (!(*field)->allowed.Allows(text))
        return Fail(Wrapf("{}: {} takes {}, not {}", ErrInvalidValue, key, (*field)->allowed.Text(),
                          Quote(text)));
      return KeyValue{key, std::string(text)};
    case FieldKind::TextList:
      return KeyValue{key, split(text, separator)};
    // A table has no text form, so it leaves the switch for the error below.
    case FieldKind::Table:
      break;
  }
  return Fail(Errorf("unsupported type for {} ({})", GoList(std::array{key, std::string(text)}),
                     vxu::config::KindName(kind)));
}

}  // namespace vxu::ctk::config
