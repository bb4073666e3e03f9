// The key setter of "vxu-ctk config --set": a "key[=value]" text checked against the fields of the
// configuration record and turned into the value stored at that key.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/config/fields.h"
#include "internal/config/toml.h"

namespace vxu::ctk::config {

extern const Error ErrInvalidConfigOption;  // "invalid config option"
extern const Error ErrInvalidFormat;        // "invalid format"
extern const Error ErrUndefinedField;       // "undefined field"
extern const Error ErrInvalidValue;         // "invalid value": not one the programs know

struct KeyValue {
  std::string key;
  vxu::config::Value value;
};

// "key" alone sets a boolean field to true; "key=text" parses the text as the field's kind, a
// list split at `separator`; a text outside the field's allowed values is refused.
Result<KeyValue> SetFlagToKeyValue(std::string_view setFlag, std::string_view separator);

// The field of the configuration record named by a dotted key.
Result<const vxu::config::FieldInfo*> GetField(std::string_view key);

// The field reached from `fields` through `components`; a component that names no field, or one
// below a field that is not a table, is the undefined-field error.
Result<const vxu::config::FieldInfo*> GetStruct(std::span<const vxu::config::FieldInfo> fields,
                                                std::span<const std::string> components);

}  // namespace vxu::ctk::config
