/*
 * Pins down how device names are split, which part an error blames and how it is worded.
 * Table-driven cases feed whole names through ParseQualifiedName, and IsQualifiedName must agree
 * with it on each. Smaller tests cover the single-part validators, the splitting functions that do
 * not validate, and the spec file name.
 */
#include "pkg/cdi/names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vxu::cdi {
namespace {

using ::testing::HasSubstr;

// The last case puts each permitted inner character into the parts: "_", "-" and "." in vendor or
// class, and ":" as well in the device name.
TEST(ParseQualifiedName, SplitsValidNames) {
  struct Case {
    std::string text, vendor, class_, name;
  };
  for (const auto& c : std::vector<Case>{
           {"qo.com/kpx=0", "qo.com", "kpx", "0"},
           {"runtime.qo.com/kpx=all", "runtime.qo.com", "kpx", "all"},
           {"a/b=c", "a", "b", "c"},
           {"v_1-x/c.l-s_9=dev:0.1-a_b", "v_1-x", "c.l-s_9", "dev:0.1-a_b"},
       }) {
    auto parsed = ParseQualifiedName(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().Text();
    EXPECT_EQ(parsed->vendor, c.vendor);
    EXPECT_EQ(parsed->class_, c.class_);
    EXPECT_EQ(parsed->name, c.name);
    EXPECT_TRUE(IsQualifiedName(c.text));
  }
}

// Messages are matched as substrings, so most cases give only the inner error and leave out the
// outer "invalid qualified device name" prefix. "qo.com/kpx" reports a missing vendor although one
// is visible, because without "=" nothing is split.
TEST(ParseQualifiedName, NamesThePartAndTheText) {
  struct Case {
    std::string text, message;
  };
  for (const auto& c : std::vector<Case>{
           {"0", R"(invalid qualified device name "0": missing vendor)"},
           {"qo.com/kpx", R"(invalid qualified device name "qo.com/kpx": missing vendor)"},
           {"/kpx=0", "missing vendor"},
           {"qo.com=0", "missing vendor"},
           {"qo.com/=0", "missing class"},
           {"qo.com/kpx=", "missing device name"},
           {"1qo/kpx=0", R"(invalid vendor "1qo": should start with a letter)"},
           {"qo-/kpx=0", R"(invalid vendor "qo-": should end with a letter or digit)"},
           {"q:o/kpx=0", R"(invalid vendor "q:o": invalid character ":")"},
           {"qo/k/px=0", R"(invalid class "k/px": invalid character "/")"},
           {"qo/_kpx=0", R"(invalid class "_kpx": should start with a letter)"},
           {"qo/kpx=_0", R"(invalid device name "_0": should start with a letter or digit)"},
           {"qo/kpx=0:", R"(invalid device name "0:": should end with a letter or digit)"},
           {"qo/kpx=0=1", R"(invalid device name "0=1": invalid character "=")"},
           {"qo/kpx=a b", R"(invalid device name "a b": invalid character " ")"},
       }) {
    auto parsed = ParseQualifiedName(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_THAT(parsed.error().Text(), HasSubstr(c.message)) << c.text;
    EXPECT_FALSE(IsQualifiedName(c.text));
  }
}

// A single character is both first and last, so it must satisfy both rules and there is no inside
// to check. "1" fails as a vendor on the first rule, while "0" passes as a device name.
TEST(PartNames, OneCharacterNames) {
  EXPECT_TRUE(ValidateVendorName("a"));
  EXPECT_FALSE(ValidateVendorName("1"));
  EXPECT_TRUE(ValidateClassName("b"));
  EXPECT_TRUE(ValidateDeviceName("0"));
  EXPECT_TRUE(ValidateDeviceName("z"));
  EXPECT_FALSE(ValidateDeviceName("-"));
  EXPECT_EQ(ValidateDeviceName("").error().Text(), R"(invalid device name "": empty name)");
}

TEST(ParseDevice, SplitsWithoutValidating) {
  // Only the first "=" and the first "/" separate, so later ones stay in the name and the class.
  // The leading digit would fail validation but is kept here.
  const QualifiedName parsed = ParseDevice("1x/y/z=a=b");
  EXPECT_EQ(parsed.vendor, "1x");
  EXPECT_EQ(parsed.class_, "y/z");
  EXPECT_EQ(parsed.name, "a=b");
  EXPECT_EQ(ParseDevice("0").vendor, "");
  EXPECT_EQ(ParseKind("qo.com").vendor, "");
  EXPECT_EQ(ParseKind("qo.com/kpx").class_, "kpx");
  EXPECT_EQ(MakeQualifiedName("qo.com", "kpx", "0"), "qo.com/kpx=0");
}

TEST(GenerateSpecName, VendorDashClass) {
  EXPECT_EQ(GenerateSpecName("qo.com/kpx").value(), "qo.com-kpx");
  // Without a "/" both parts are empty, and the vendor is checked first, so the error blames an
  // empty vendor.
  EXPECT_THAT(GenerateSpecName("kpx").error().Text(),
              HasSubstr(R"(invalid kind "kpx": invalid vendor "")"));
  // A class cannot smuggle a path separator into the file name.
  EXPECT_FALSE(GenerateSpecName("qo.com/../x"));
}

}  // namespace
}  // namespace vxu::cdi
