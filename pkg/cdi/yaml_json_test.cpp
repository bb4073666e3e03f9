/*
 * Covers both directions between YAML text and JSON values. Reading is checked for how plain
 * scalars get their type, for JSON as input, and for documents that must be refused, including
 * small ones that expand to a huge tree. Writing is checked by looking at the quoting and then
 * reading the text back, which must give the value that went in.
 */
#include "pkg/cdi/yaml_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg/cdi/testing_yaml_tree.h"

namespace vxu::cdi {
namespace {

using nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::YamlToJson;

// The text becomes the value of a key `v`. A failed parse is recorded with its error and yields
// null, so the remaining cases still run.
ordered_json scalar(const std::string& text) {
  auto tree = YamlToJson("v: " + text);
  EXPECT_TRUE(tree) << text << ": " << (tree ? "" : tree.error().Text());
  return tree ? (*tree)["v"] : ordered_json();
}

TEST(YamlToJson, ResolvesPlainScalarsLikeYaml11) {
  struct Case {
    std::string yaml;
    ordered_json want;
  };
  // A leading zero means octal, so 0666 is 6*64 + 6*8 + 6 = 438, while "08" has no octal reading
  // and stays a text. "0.5.0" has two points and is no number. Quotes make a text of anything
  // unless a tag says otherwise: `!!int "12"` is the number 12.
  for (const auto& c : std::vector<Case>{
           {"0", 0},
           {"42", 42},
           {"-7", -7},
           {"0666", 438},
           {"0o17", 15},
           {"0x1F", 31},
           {"0b101", 5},
           {"1_000", 1000},
           {"18446744073709551615", 18446744073709551615ull},
           {"1.5", 1.5},
           {"yes", true},
           {"Off", false},
           {"~", nullptr},
           {"null", nullptr},
           {"0.5.0", "0.5.0"},
           {"08", "08"},
           {"qo.com/kpx", "qo.com/kpx"},
           {"\"0\"", "0"},
           {"'yes'", "yes"},
           {"!!str 12", "12"},
           {"!!int \"12\"", 12},
           {"|\n  5\n", "5\n"},
       }) {
    EXPECT_EQ(scalar(c.yaml), c.want) << c.yaml;
  }
  // A key with nothing after it has the value null.
  EXPECT_EQ(*YamlToJson("v:"), ordered_json({{"v", nullptr}}));
}

TEST(YamlToJson, ReadsJsonText) {
  auto tree = YamlToJson(R"({"a": [1, "x", {"b": true}], "c": null})");
  ASSERT_TRUE(tree) << tree.error().Text();
  EXPECT_EQ(tree->dump(), R"({"a":[1,"x",{"b":true}],"c":null})");
}

TEST(YamlToJson, RejectsWhatIsNotAPlainTree) {
  EXPECT_THAT(YamlToJson("a: 1\na: 2\n").error().Text(), HasSubstr(R"(duplicate key "a")"));
  EXPECT_THAT(YamlToJson("? [a]\n: 1\n").error().Text(), HasSubstr("mapping key is not a scalar"));
  EXPECT_THAT(YamlToJson("a: [1, 2\n").error().Text(), StartsWith("invalid YAML: line "));
  // The byte 0xff cannot occur in UTF-8, and such an error is located by byte instead of by line.
  EXPECT_THAT(YamlToJson("a: \"\xff\"\n").error().Text(), StartsWith("invalid YAML: byte "));
  // Ten levels of ten aliases would expand to 10^10 nodes.
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  // a0 is a list of ten items, 11 nodes in all; a1 is 1 + 10*11 = 111, and each further level adds
  // a digit. a5 would already have over a million, far past the limit of 250000.
  for (int i = 1; i <= 10; ++i) {
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j)
      bomb += (j ? ", *a" : "*a") + std::to_string(i - 1);
    bomb += "]\n";
  }
  EXPECT_EQ(YamlToJson(bomb).error().Text(), "document too large: more than 250000 nodes");
  // A few aliases of a large text: few nodes, many bytes.
  std::string text = "a: &a " + std::string(1 << 20, 'x') + "\nb: [";
  // Each alias repeats 2^20 bytes and the limit is 32 times that, so 40 of them exceed it with
  // only a few dozen nodes.
  for (int i = 0; i < 40; ++i)
    text += "*a, ";
  EXPECT_EQ(YamlToJson(text + "]").error().Text(),
            "document too large: more than 33554432 bytes of text");
  // Anchors nested in anchors keep a copy each.
  std::string nested = "x";
  // Sixty levels stay below the nesting limit of 200, so the size limit is the one that is
  // reached.
  for (int i = 0; i < 60; ++i)
    nested = "&n" + std::to_string(i) + " [" + nested + ", " + std::string(1 << 20, 'y') + "]";
  EXPECT_THAT(YamlToJson(nested).error().Text(), HasSubstr("bytes of text"));
  // An anchor is not known until its own node is complete, which rules out a list that contains
  // itself.
  EXPECT_EQ(YamlToJson("&a [*a]").error().Text(), R"(unknown anchor "a")");
  EXPECT_EQ(YamlToJson(std::string(300, '[')).error().Text(),
            "document nested deeper than 200 levels");
  // Keys are compared by their text, whether it was tagged, plain or, as in the next case,
  // supplied by an alias.
  EXPECT_EQ(YamlToJson("? !!str a\n: 1\n? a\n: 2\n").error().Text(), R"(duplicate key "a")");
  EXPECT_EQ(YamlToJson("a: &k b\n*k : 1\nb: 2\n").error().Text(), R"(duplicate key "b")");
}

TEST(JsonToYaml, QuotesWhatAReaderWouldMisread) {
  // "0666" would read back as 438, "x:" as a mapping and "-v" starts with an indicator, so all are
  // quoted. The colons in "/a::/b" are neither last nor followed by a space, so it can stay plain.
  const ordered_json value{
      {"texts", {"0", "yes", "1.5", "0666", "", "a: b", "x:", "-v", "~", "\u00e9\u2028"}},
      {"plain", {"kpx0", "/dev/kfd", "A=1", "/a::/b", "qo.com/kpx"}},
      {"number", 438},
      {"flag", true}};
  const std::string yaml = JsonToYaml(value);
  EXPECT_THAT(yaml, StartsWith("---\n"));
  EXPECT_THAT(yaml, HasSubstr("- kpx0\n"));
  EXPECT_THAT(yaml, HasSubstr("- /dev/kfd\n"));
  EXPECT_THAT(yaml, HasSubstr("- \"0\"\n"));
  // Escapes follow the code point, not the UTF-8 bytes: U+00E9 fits two hex digits, U+2028 needs
  // four.
  EXPECT_THAT(yaml, HasSubstr(R"(- "\xe9\u2028")"));
  auto back = YamlToJson(yaml);
  ASSERT_TRUE(back) << back.error().Text();
  // A missing quote would change a text into a number, boolean or null and show up here.
  EXPECT_EQ(*back, value);
}

}  // namespace
}  // namespace vxu::cdi
