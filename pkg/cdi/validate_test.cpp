/*
 * Runs YAML text through the parser and then the validator, so that each case is written the way a
 * specification file would be. One table holds edits that must be accepted, the other holds
 * documents that each break one rule and the part of the error text that names it. Most cases come
 * from `specWith`, which fills in a valid specification around the edits under test. Rules about
 * version, kind and devices need the whole document written out.
 */
#include "pkg/cdi/validate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg/cdi/codec.h"

namespace vxu::cdi {
namespace {

using ::testing::HasSubstr;

// A parse error comes back just like a validation error, so a failed result alone does not show
// which step refused the text.
Result<> validate(const std::string& yaml) {
  auto spec = ParseSpec(yaml);
  if (!spec)
    return Fail(spec.error());
  return ValidateSpec(*spec);
}

// A spec with one device "kpx0" whose edits are `deviceEdits` (YAML flow mapping) and spec-level
// edits `specEdits`.
std::string specWith(const std::string& deviceEdits, const std::string& specEdits = "{}") {
  // The edits are pasted in after the key, so they must be a flow mapping on one line. Version
  // 0.7.0 is what `additionalGids` and `intelRdt` require; a lower one would make those cases fail
  // on the version instead.
  return "cdiVersion: \"0.7.0\"\nkind: qo.com/kpx\ndevices:\n  - name: kpx0\n    containerEdits: " +
         deviceEdits + "\ncontainerEdits: " + specEdits + "\n";
}

TEST(ValidateSpec, AcceptsEveryKindOfEdit) {
  // Each entry is the device's only edit, which shows that this kind alone is enough to count as
  // having edits. That holds even for an empty `intelRdt`, and a variable may have an empty value
  // as in "A=".
  for (const std::string edits : {
           R"({env: ["A=1"]})",
           R"({env: ["A="]})",
           R"({deviceNodes: [{path: /dev/kpx0}]})",
           R"({deviceNodes: [{path: /dev/kpx0, type: u, permissions: rw}]})",
           R"({mounts: [{hostPath: /a, containerPath: /b}]})",
           R"({hooks: [{hookName: poststop, path: /bin/true}]})",
           R"({additionalGids: [44]})",
           R"({intelRdt: {}})",
       }) {
    EXPECT_TRUE(validate(specWith(edits))) << edits;
  }
  // Empty edits are fine for the specification as a whole, while a device with "{}" is rejected in
  // the next test.
  EXPECT_TRUE(validate(specWith(R"({env: ["A=1"]})", "{}")));
}

TEST(ValidateSpec, RejectsEachRule) {
  struct Case {
    std::string yaml, message;
  };
  // Apart from the rule it breaks, each document is kept valid, because only the first violation
  // is reported. The name "0", for example, is a valid name, but its leading digit needs 0.5.0, so
  // version 0.3.0 is what fails.
  const std::vector<Case> cases{
      {specWith("{}"), R"(invalid device "kpx0": no container edits)"},
      {specWith(R"({env: ["A"]})"), R"(invalid environment variable "A": missing "=")"},
      {specWith(R"({deviceNodes: [{type: c}]})"), R"(invalid device node "": empty path)"},
      {specWith(R"({deviceNodes: [{path: /dev/x, type: x}]})"), R"(unknown device type "x")"},
      {specWith(R"({deviceNodes: [{path: /dev/x, permissions: rwx}]})"),
       R"(invalid permissions "rwx")"},
      {specWith(R"({mounts: [{hostPath: /a}]})"), R"(invalid mount "/a" -> "")"},
      {specWith(R"({mounts: [{containerPath: /b}]})"), R"(invalid mount "" -> "/b")"},
      {specWith(R"({hooks: [{hookName: poststop}]})"), R"(invalid hook "": empty path)"},
      {specWith(R"({hooks: [{hookName: preStart, path: /h}]})"), R"(unknown hook name "preStart")"},
      {specWith(R"({hooks: [{path: /h}]})"), R"(unknown hook name "")"},
      {specWith(R"({env: ["A=1"]})", R"({env: ["B"]})"),
       R"(invalid spec-level container edits: invalid environment variable "B")"},
      {"cdiVersion: \"0.3.0\"\nkind: qo.com/kpx\ndevices: []\n", "invalid CDI spec: no devices"},
      {"cdiVersion: \"0.3.0\"\nkind: qo.com/kpx\n", "invalid CDI spec: no devices"},
      {"cdiVersion: \"0.3.0\"\nkind: qo.com\ndevices: [{name: a, containerEdits: {env: [A=1]}}]\n",
       R"(invalid kind "qo.com": invalid vendor "")"},
      {"cdiVersion: \"0.3.0\"\nkind: qo.com/_x\ndevices: [{name: a, containerEdits: {env: "
       "[A=1]}}]\n",
       R"(invalid class "_x")"},
      {"cdiVersion: \"0.3.0\"\nkind: qo.com/kpx\ndevices: [{name: \"a:\", containerEdits: {env: "
       "[A=1]}}]\n",
       R"(invalid device name "a:")"},
      {"cdiVersion: \"0.3.0\"\nkind: qo.com/kpx\ndevices: [{name: a, containerEdits: {env: "
       "[A=1]}}, "
       "{name: a, containerEdits: {env: [B=1]}}]\n",
       R"(device "a" defined more than once)"},
      {"cdiVersion: \"0.3.0\"\nkind: qo.com/kpx\ndevices: [{name: \"0\", containerEdits: {env: "
       "[A=1]}}]\n",
       "CDI version 0.3.0 is lower than 0.5.0"},
      {"cdiVersion: \"9.9.9\"\nkind: qo.com/kpx\ndevices: [{name: a, containerEdits: {env: "
       "[A=1]}}]\n",
       R"(invalid CDI version "9.9.9")"},
  };
  for (const auto& c : cases) {
    auto valid = validate(c.yaml);
    ASSERT_FALSE(valid) << c.yaml;
    // The message is matched as a part, since the full text can carry context in front, such as
    // the device or "invalid spec-level container edits".
    EXPECT_THAT(valid.error().Text(), HasSubstr(c.message)) << c.yaml;
  }
}

}  // namespace
}  // namespace vxu::cdi
