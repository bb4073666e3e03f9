// The configuration record as the file sees it: every field with its TOML key and value kind, in
// declaration order. Loading, the default tree, the JSON view and key setters walk this one table,
// so a field is named in one place only.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vxu::config {

enum class FieldKind { Bool, Int, Text, TextList, Table };

// The texts a Text field takes when the programs that read it know only some; empty for any text.
struct AllowedValues {
  std::span<const std::string_view> values;
  bool ignoreCase = false;  // as the field's reader compares them

  bool Allows(std::string_view text) const;
  // The values, each in double quotes: "a", "b" or "c".
  std::string Text() const;
};

struct FieldInfo {
  std::string_view name;  // the record's field name
  std::string_view key;   // the TOML key
  FieldKind kind;
  std::span<const FieldInfo> fields;  // the fields of a Table, in declaration order
  void* (*at)(void* record);          // the field inside a record of the enclosing type
  AllowedValues allowed;
};

// The fields of Config.
std::span<const FieldInfo> ConfigFields();

struct Config;

// A text of a record that its field's allowed values do not hold.
struct ValueNotAllowed {
  std::string key;  // dotted, from the top level
  std::string value;
  const AllowedValues* allowed;
};
std::vector<ValueNotAllowed> ValuesNotAllowed(const Config& record);

// The name of a kind as a type-checking message shows it: "bool", "int", "string", "slice",
// "struct".
std::string_view KindName(FieldKind kind);

// The field `info` inside `record`, which must be of the type that declares it.
template <typename T>
T& FieldOf(const FieldInfo& info, void* record) {
  return *static_cast<T*>(info.at(record));
}
template <typename T>
const T& FieldOf(const FieldInfo& info, const void* record) {
  return *static_cast<const T*>(info.at(const_cast<void*>(record)));
}

}  // namespace vxu::config
