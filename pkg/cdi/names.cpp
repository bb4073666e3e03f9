/*
 * Splits, checks and builds device names of the form vendor/class=name. The Parse functions for
 * kinds and devices only cut the text at separators and signal a missing one with empty parts. The
 * Validate functions pass each part to one shared checker with its own rule. ParseQualifiedName
 * and ValidateKind join the two steps and wrap the part's error in one that quotes the whole text.
 */
#include "pkg/cdi/names.h"

#include "internal/base/gofmt.h"

namespace vxu::cdi {
namespace {

// Compares against ASCII ranges, so the result does not depend on the locale and bytes of
// multi-byte characters are refused.
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isAlphaNumeric(char c) {
  return isLetter(c) || isDigit(c);
}

// The rules of one part of a qualified name: what may start it and what may stand between its
// first and last character (the last is always a letter or digit).
struct PartRule {
  std::string_view part;
  bool digitFirst;
  std::string_view between;
};

// Tests the first character, then the last, then those between, so the error names the earliest
// rule broken in that order. For "_a:" as a vendor that is the start, not the end.
Result<> validatePart(const PartRule& rule, std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return Fail(Errorf("invalid {} {}: {}", rule.part, Quote(text), why));
  };
  if (text.empty())
    return invalid("empty name");
  const bool firstOk = rule.digitFirst ? isAlphaNumeric(text.front()) : isLetter(text.front());
  if (!firstOk)
    return invalid(rule.digitFirst ? "should start with a letter or digit"
                                   : "should start with a letter");
  if (!isAlphaNumeric(text.back()))
    return invalid("should end with a letter or digit");
  // The ends are already checked, so only the inside is walked: "a.b" leaves ".", while one or two
  // characters leave nothing. The size test keeps size - 2 from wrapping below zero.
  for (const char c : text.substr(1, text.size() > 1 ? text.size() - 2 : 0)) {
    if (!isAlphaNumeric(c) && rule.between.find(c) == std::string_view::npos) {
      return invalid(fmt::format("invalid character {}", Quote(std::string_view(&c, 1))));
    }
  }
  return {};
}

}  // namespace

Kind ParseKind(std::string_view kind) {
  const auto slash = kind.find('/');
  if (slash == std::string_view::npos)
    return Kind{};
  return Kind{std::string(kind.substr(0, slash)), std::string(kind.substr(slash + 1))};
}

QualifiedName ParseDevice(std::string_view device) {
  const auto equals = device.find('=');
  if (equals == std::string_view::npos)
    return QualifiedName{};
  // Cutting at "=" first keeps a "/" in the device name out of the kind. Without a "/" before the
  // "=", as in "qo.com=0", vendor and class are both empty but the name is "0".
  Kind kind = ParseKind(device.substr(0, equals));
  return QualifiedName{std::move(kind.vendor), std::move(kind.class_),
                       std::string(device.substr(equals + 1))};
}

Result<QualifiedName> ParseQualifiedName(std::string_view device) {
  auto invalid = [&](const auto& why) {
    return Fail(Errorf("invalid qualified device name {}: {}", Quote(device), why));
  };
  QualifiedName parsed = ParseDevice(device);
  // Empty parts are caught before the validators run, so the message says "missing vendor" rather
  // than "empty name".
  if (parsed.vendor.empty())
    return invalid("missing vendor");
  if (parsed.class_.empty())
    return invalid("missing class");
  if (parsed.name.empty())
    return invalid("missing device name");
  for (const auto& check : {ValidateVendorName(parsed.vendor), ValidateClassName(parsed.class_),
                            ValidateDeviceName(parsed.name)}) {
    if (!check)
      return invalid(check.error());
  }
  return parsed;
}

bool IsQualifiedName(std::string_view device) {
  return ParseQualifiedName(device).has_value();
}

std::string MakeQualifiedName(std::string_view vendor, std::string_view class_,
                              std::string_view name) {
  return fmt::format("{}/{}={}", vendor, class_, name);
}

Result<> ValidateVendorName(std::string_view vendor) {
  return validatePart({"vendor", false, "_-."}, vendor);
}

Result<> ValidateClassName(std::string_view class_) {
  return validatePart({"class", false, "_-."}, class_);
}

// Unlike vendor and class, a device name may start with a digit, so plain indexes such as "0"
// work, and may hold ":" inside.
Result<> ValidateDeviceName(std::string_view name) {
  return validatePart({"device name", true, "_-.:"}, name);
}

Result<> ValidateKind(std::string_view kind) {
  const Kind parsed = ParseKind(kind);
  for (const auto& check : {ValidateVendorName(parsed.vendor), ValidateClassName(parsed.class_)}) {
    if (!check)
      return Fail(Errorf("invalid kind {}: {}", Quote(kind), check.error()));
  }
  return {};
}

Result<std::string> GenerateSpecName(std::string_view kind) {
  if (auto valid = ValidateKind(kind); !valid)
    return Fail(valid.error());
  // Neither part can hold a "/" once the kind is valid, so the result is a single path component.
  const Kind parsed = ParseKind(kind);
  return parsed.vendor + "-" + parsed.class_;
}

}  // namespace vxu::cdi
