/*
 * Compares whole output strings, so a change in escaping, spacing or member order fails a case.
 */
#include "internal/base/json_text.h"

#include <gtest/gtest.h>

namespace vxu {
namespace {

TEST(DumpJson, EscapesMarkupCharactersInsideStringsOnly) {
  const auto value = nlohmann::ordered_json::parse(R"({"z<":"a&b>c","a":[1,"\u2028"]})");
  EXPECT_EQ(DumpJson(value), R"({"z\u003c":"a\u0026b\u003ec","a":[1,"\u2028"]})");
}

TEST(DumpJson, IndentsAndKeepsMemberOrder) {
  const auto value = nlohmann::ordered_json::parse(R"({"b":1,"a":{"c":true}})");
  EXPECT_EQ(DumpJson(value, 4), "{\n    \"b\": 1,\n    \"a\": {\n        \"c\": true\n    }\n}");
}

// The lone byte FF comes out as EF BF BD, the UTF-8 form of U+FFFD; the library's default handler
// would throw.
TEST(DumpJson, ReplacesInvalidUtf8) {
  nlohmann::ordered_json value = std::string("bad\xff");
  EXPECT_EQ(DumpJson(value), "\"bad\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace vxu
