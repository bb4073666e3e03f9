#include "internal/base/json_exact.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace vxu {
namespace {

std::string roundTrip(std::string_view text) {
  const auto value = ParseJsonExact(text);
  EXPECT_TRUE(value) << text << ": " << value.error().Text();
  return value ? DumpJsonExact(*value) : "";
}

TEST(JsonExact, WritesWhatItReadsExactlyInCompactForm) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      // Numbers that no 64-bit integer or double holds as written keep their text.
      {R"({"big":123456789012345678901234567890,"neg":-99999999999999999999})",
       R"({"big":123456789012345678901234567890,"neg":-99999999999999999999})"},
      {R"([18446744073709551615,-9223372036854775808,0,-0,1.0,1.5,1e400,1E5,0.1000])",
       R"([18446744073709551615,-9223372036854775808,0,-0,1.0,1.5,1e400,1E5,0.1000])"},
      // Lone surrogates stay escapes; a pair is one character.
      {R"({"a":"x\ud800y","\udc00":"\ud83d\ude00","b":"\ud800\u0041"})",
       "{\"a\":\"x\\ud800y\",\"\\udc00\":\"\xF0\x9F\x98\x80\",\"b\":\"\\ud800A\"}"},
      // A kept high surrogate followed by the bytes of a low one: the two must not be written
      // as escapes that read back as one pair.
      {"[\"\\ud800\xED\xB0\x80\",\"\xED\xA0\x80\xED\xB0\x80\"]",
       "[\"\\ud800\xED\xB0\x80\",\"\\ud800\xED\xB0\x80\"]"},
      // Bytes that are not UTF-8 are kept; markup characters and controls are escaped.
      {"{\"raw\":\"\xFF\xC3(\",\"m\":\"<a&b>\\u2028\\n\\u0001\\/\"}",
       "{\"raw\":\"\xFF\xC3(\",\"m\":\"\\u003ca\\u0026b\\u003e\\u2028\\n\\u0001/\"}"},
      // Member order, empty containers, literals, whitespace.
      {" { \"z\" : [ ] , \"a\" : { } , \"t\" : [true, false, null] } ",
       R"({"z":[],"a":{},"t":[true,false,null]})"},
      // A repeated key keeps its first place and its last value.
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(roundTrip(c.in), c.out) << c.in;
}

// Small and large objects find repeated keys in different ways; both keep the first place and the
// last value, at any depth.
TEST(JsonExact, RepeatedKeysInObjectsOfAnySize) {
  for (const int members : {3, 15, 16, 40}) {
    std::string in = "{", out = "{";
    for (int i = 0; i < members; ++i) {
      in += fmt::format("{}\"k{}\":{}", i ? "," : "", i, i);
      out += fmt::format("{}\"k{}\":{}", i ? "," : "", i, i == 1 ? "{\"x\":2}" : std::to_string(i));
    }
    in += R"(,"k1":{"x":1,"x":2}})";
    EXPECT_EQ(roundTrip(in), out + "}") << members;
  }
}

TEST(JsonExact, KeepsNumbersThatFitAsNumbers) {
  const auto value = ParseJsonExact(R"([5,-5,1.5,1e400])");
  ASSERT_TRUE(value);
  EXPECT_TRUE((*value)[0].is_number_unsigned());
  EXPECT_TRUE((*value)[1].is_number_integer());
  EXPECT_TRUE((*value)[2].is_number_float());
  EXPECT_EQ(RawJsonNumberText((*value)[3]), "1e400");
  EXPECT_EQ(RawJsonNumberText((*value)[0]), "");
}

TEST(JsonExact, RejectsWhatIsNotJson) {
  for (const char* text :
       {"", "{", "[1,]", "{\"a\" 1}", "{\"a\":1,}", "01", "-", "1.", "1e", "\"a", "\"\\x\"",
        "\"\\u12\"", "\"a\nb\"", "nul", "[1 2]", "{1:2}", "{} x", "\xEF\xBB\xBF{}"}) {
    const auto got = ParseJsonExact(text);
    ASSERT_FALSE(got) << text;
    EXPECT_NE(got.error().Text().find(" at offset "), std::string::npos);
  }
  EXPECT_TRUE(ParseJsonExact("{} x", {.allowTrailing = true}));
}

TEST(JsonExact, NestingIsBoundedAndDeepDocumentsNeedNoStack) {
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const auto value = ParseJsonExact(deep);
  ASSERT_TRUE(value);
  EXPECT_EQ(DumpJsonExact(*value), deep);
  const std::string deeper = std::string(10001, '[') + std::string(10001, ']');
  const auto rejected = ParseJsonExact(deeper);
  ASSERT_FALSE(rejected);
  EXPECT_NE(rejected.error().Text().find("nesting deeper than 10000 levels"), std::string::npos);
}

// Ten times the members must cost about ten times as much, not a hundred.
TEST(JsonExact, LargeObjectsTakeLinearTime) {
  auto document = [](int members) {
    std::string text = "{";
    for (int i = 0; i < members; ++i)
      text += (i ? ",\"" : "\"") + std::to_string(i) + "\":\"value\"";
    return text + "}";
  };
  // The best of three runs, so that a machine busy with other tests does not decide the ratio.
  auto seconds = [](const std::string& text) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      const auto start = std::chrono::steady_clock::now();
      const auto value = ParseJsonExact(text);
      EXPECT_EQ(DumpJsonExact(*value), text);
      best = std::min(
          best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  };
  const std::string small = document(20000), large = document(200000);
  const double smallTime = seconds(small), largeTime = seconds(large);
  EXPECT_LT(largeTime, 40 * smallTime) << smallTime << " s against " << largeTime << " s";
}

}  // namespace
}  // namespace vxu
