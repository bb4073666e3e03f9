// The configuration record as the file sees it: every field with its TOML key and value kind, in
// declaration order. Loading, the default tree, the JSON view and key setters walk this one table,
// so a field is named in one place only.
#pragma once

#include <span>
#include <string_view>

namespace vxu::config {

enum class FieldKind { Bool, Int, Text, TextList, Table };

struct FieldInfo {
  std::string_view name;  // the record's field name
  std::string_view key;   // the TOML key
  FieldKind kind;
  std::span<const FieldInfo> fields;  // the fields of a Table, in declaration order
  void* (*at)(void* record);          // the field inside a record of the enclosing type
};

// The fields of Config.
std::span<const FieldInfo> ConfigFields();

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
