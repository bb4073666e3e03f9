/*
 * Checks SetFlagToKeyValue through two tables of flags, one accepted and one refused, and then
 * GetStruct and GetField directly. The keys are looked up in the real field descriptions from
 * ConfigFields, so renaming a field or changing its kind or allowed values there can break cases
 * here. Refusals are compared by their full message text as well as by the errors they wrap, which
 * fixes the wording that users see.
 */
#include "cmd/vxu-ctk/config/set_flag.h"

#include <gtest/gtest.h>

namespace vxu::ctk::config {
namespace {

using Texts = std::vector<std::string>;

TEST(SetFlagToKeyValue, AcceptedValuesTakeTheFieldsKind) {
  // The separator varies because it decides how a list is cut: "a::b" at "::" gives two pieces,
  // while ":" would give three with an empty one between. An empty text is accepted for lists and
  // for vxu-ctk.path, but they differ: the list holds one empty string, the path is an empty
  // string.
  const struct {
    std::string flag;
    std::string separator;
    std::string key;
    vxu::config::Value value;
  } cases[] = {
      {"accept-zmr-visible-devices-as-volume-mounts", ":",
       "accept-zmr-visible-devices-as-volume-mounts", true},
      {"disable-require=False", ":", "disable-require", false},
      {"disable-require=T", ":", "disable-require", true},
      {"vxu-container-runtime.mode=cdi", ":", "vxu-container-runtime.mode", std::string("cdi")},
      {"vxu-container-runtime.log-level=DEBUG", ":", "vxu-container-runtime.log-level",
       std::string("DEBUG")},
      {"vxu-container-runtime.log-level=warn", ":", "vxu-container-runtime.log-level",
       std::string("warn")},
      {"vxu-container-runtime.modes.cdi.default-kind=a=b", ":",
       "vxu-container-runtime.modes.cdi.default-kind", std::string("a=b")},
      {"vxu-container-runtime.runtimes=runc:crun", ":", "vxu-container-runtime.runtimes",
       Texts{"runc", "crun"}},
      {"vxu-container-runtime.runtimes=runc;crun", ";", "vxu-container-runtime.runtimes",
       Texts{"runc", "crun"}},
      {"vxu-container-runtime.runtimes=a::b", "::", "vxu-container-runtime.runtimes",
       Texts{"a", "b"}},
      {"vxu-container-runtime.modes.cdi.spec-dirs=", ":",
       "vxu-container-runtime.modes.cdi.spec-dirs", Texts{""}},
      {"vxu-ctk.path=", ":", "vxu-ctk.path", std::string()},
      {"vxu-device-plugin.replicas=4", ":", "vxu-device-plugin.replicas", std::int64_t{4}},
      {"vxu-device-plugin.replicas=-2", ":", "vxu-device-plugin.replicas", std::int64_t{-2}},
  };
  for (const auto& c : cases) {
    auto got = SetFlagToKeyValue(c.flag, c.separator);
    // An ASSERT, not an EXPECT: the lines below dereference `got`, which holds no value after a
    // failure.
    ASSERT_TRUE(got) << c.flag << ": " << got.error().Text();
    EXPECT_EQ(got->key, c.key);
    EXPECT_EQ(got->value, c.value) << c.flag;
  }
}

TEST(SetFlagToKeyValue, RejectedValuesGiveTheFixedErrors) {
  // Several cases fix which check wins. "vxu-container-runtime.modes" without "=" is a format
  // error, while "vxu-container-runtime.modes=x" gets as far as the unsupported kind. The messages
  // with invalid bytes are raw strings because the error shows such a byte as the four characters
  // of its escape, whereas the flag holds the byte itself.
  const struct {
    std::string flag;
    std::string message;
    // Errors that the result must wrap, pointing at the shared objects of set_flag.cpp. The list
    // need not be complete: the case with the empty component names one of its two causes, and the
    // unsupported-type case has none to name.
    std::vector<const Error*> causes;
  } cases[] = {
      {"foo=bar",
       "invalid config option: undefined field: \"foo\"",
       {&ErrInvalidConfigOption, &ErrUndefinedField}},
      {"zmr-container-cli.root=/x",
       "invalid config option: undefined field: \"zmr-container-cli\"",
       {&ErrInvalidConfigOption, &ErrUndefinedField}},
      {"vxu-container-runtime.log-level.deeper=x",
       "invalid config option: undefined field: \"deeper\"",
       {&ErrInvalidConfigOption, &ErrUndefinedField}},
      {"vxu-container-runtime..mode=x",
       "invalid config option: undefined field: \"\"",
       {&ErrUndefinedField}},
      {"vxu-container-runtime.log-level",
       "invalid format: expected key=value; got vxu-container-runtime.log-level",
       {&ErrInvalidFormat}},
      {"disable-require=yes",
       "invalid format: parsing \"yes\": invalid syntax; disable-require takes true or false",
       {&ErrInvalidFormat}},
      {"vxu-container-runtime.mode=cdx",
       "invalid value: vxu-container-runtime.mode takes \"auto\", \"legacy\" or \"cdi\", not "
       "\"cdx\"",
       {&ErrInvalidValue}},
      {"vxu-container-runtime.mode=Legacy",
       "invalid value: vxu-container-runtime.mode takes \"auto\", \"legacy\" or \"cdi\", not "
       "\"Legacy\"",
       {&ErrInvalidValue}},
      {"vxu-container-runtime.log-level=verbose",
       "invalid value: vxu-container-runtime.log-level takes \"panic\", \"fatal\", \"error\", "
       "\"warning\", \"warn\", \"info\", \"debug\" or \"trace\", not \"verbose\"",
       {&ErrInvalidValue}},
      {"vxu-container-runtime.modes=x",
       "unsupported type for [vxu-container-runtime.modes x] (struct)",
       {}},
      {"vxu-container-runtime.modes",
       "invalid format: expected key=value; got vxu-container-runtime.modes",
       {&ErrInvalidFormat}},
      {"vxu-ctk.path=/opt/\xff\xfe/vxu-ctk",
       R"(invalid format: "/opt/\xff\xfe/vxu-ctk" is not valid UTF-8)",
       {&ErrInvalidFormat}},
      {"vxu-device-plugin.replicas=4x",
       "invalid format: parsing \"4x\": invalid syntax",
       {&ErrInvalidFormat}},
      {"vxu-device-plugin.replicas=",
       "invalid format: parsing \"\": invalid syntax",
       {&ErrInvalidFormat}},
      {"vxu-device-plugin.replicas=99999999999999999999",
       "invalid format: parsing \"99999999999999999999\": value out of range",
       {&ErrInvalidFormat}},
      {"vxu-container-runtime.runtimes=runc:cr\xc3",
       R"(invalid format: "runc:cr\xc3" is not valid UTF-8)",
       {&ErrInvalidFormat}},
  };
  for (const auto& c : cases) {
    // The ":" matters to list fields alone, and the list case here fails before it is split: its
    // message quotes the whole "runc:cr\xc3", not the second piece.
    auto got = SetFlagToKeyValue(c.flag, ":");
    ASSERT_FALSE(got) << c.flag;
    EXPECT_EQ(got.error().Text(), c.message);
    for (const Error* cause : c.causes)
      EXPECT_TRUE(Is(got.error(), *cause)) << c.flag << " wraps " << cause->Text();
  }
}

// GetField cannot reach the empty case, since splitting a key gives at least one component, so
// GetStruct is called directly.
TEST(GetStruct, NoComponentsSelectNothing) {
  auto got = GetStruct(vxu::config::ConfigFields(), {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "undefined field: no fields selected");
  EXPECT_TRUE(Is(got.error(), ErrUndefinedField));

  // A table can be looked up although it cannot be set. `name` is separate from the key: the field
  // found under "cdi" is named "CDI".
  auto table = GetField("vxu-container-runtime.modes.cdi");
  ASSERT_TRUE(table);
  EXPECT_EQ((*table)->name, "CDI");
}

}  // namespace
}  // namespace vxu::ctk::config
