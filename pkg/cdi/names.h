// CDI names: the fully qualified device name vendor/class=name, its parts and their rules.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace vxu::cdi {

struct Kind {
  std::string vendor;
  std::string class_;
};

struct QualifiedName {
  std::string vendor;
  std::string class_;
  std::string name;
};

// Splits a kind at its first "/"; without a "/" both parts are empty. Nothing is validated.
Kind ParseKind(std::string_view kind);
// Splits vendor/class=name: the kind is the text before the first "=", the device name the rest.
// A part that is missing is left empty. Nothing is validated.
QualifiedName ParseDevice(std::string_view device);
// Splits and validates a fully qualified device name; a missing or invalid part is an error
// naming the part and the text.
Result<QualifiedName> ParseQualifiedName(std::string_view device);
bool IsQualifiedName(std::string_view device);

// "vendor/class=name"
std::string MakeQualifiedName(std::string_view vendor, std::string_view class_,
                              std::string_view name);

Result<> ValidateVendorName(std::string_view vendor);
Result<> ValidateClassName(std::string_view class_);
Result<> ValidateDeviceName(std::string_view name);
// The kind splits into a valid vendor and a valid class.
Result<> ValidateKind(std::string_view kind);

// The conventional file name (without extension) of the specification of a kind:
// vendor "-" class. The kind's vendor and class must be valid.
Result<std::string> GenerateSpecName(std::string_view kind);

}  // namespace vxu::cdi
