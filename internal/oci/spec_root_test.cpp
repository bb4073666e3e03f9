#include "internal/oci/spec_root.h"

#include <gtest/gtest.h>

#include <string>

namespace vxu::oci {
namespace {

// A specification with the root path "r" whose member "a" holds `inner` inside arrays, `depth`
// containers deep with the top-level object.
std::string nested(size_t depth, std::string_view inner) {
  return "{\"a\":" + std::string(depth - 1, '[') + std::string(inner) +
         std::string(depth - 1, ']') + ",\"root\":{\"path\":\"r\"}}";
}

// Each text is a specification; the scan gives the root path that its tree holds.
TEST(ScanRootPath, GivesTheRootPathOfTheTree) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"ociVersion":"1.2.1","root":{"path":"rootfs","readonly":true},"hostname":"x"})",
       "rootfs"},
      {" \t\r\n{ \"root\" : { \"path\" : \"/abs/rootfs\" } } ", "/abs/rootfs"},
      // absent, not an object, no path, a path that is not a string
      {"{}", ""},
      {R"({"hostname":"x"})", ""},
      {R"({"root":"rootfs"})", ""},
      {R"({"root":["rootfs"]})", ""},
      {R"({"root":null})", ""},
      {R"({"root":{}})", ""},
      {R"({"root":{"readonly":true}})", ""},
      {R"({"root":{"path":1}})", ""},
      {R"({"root":{"path":null}})", ""},
      {R"({"root":{"path":{"path":"x"}}})", ""},
      {R"({"root":{"path":["x"]}})", ""},
      // a repeated key keeps its last value, at each level
      {R"({"root":{"path":"a"},"root":{"path":"b"}})", "b"},
      {R"({"root":{"path":"a"},"root":{"readonly":true}})", ""},
      {R"({"root":{"path":"a"},"root":1})", ""},
      {R"({"root":1,"root":{"path":"b"}})", "b"},
      {R"({"root":{"path":"a","path":"b"}})", "b"},
      {R"({"root":{"path":"a","path":false}})", ""},
      // "root" and "path" elsewhere
      {R"({"x":{"root":{"path":"no"}}})", ""},
      {R"({"a":[{"root":{"path":"no"}}],"b":["root",{"path":"no"}]})", ""},
      {R"({"x":"root","y":{"path":"no"}})", ""},
      {R"({"root":{"x":{"path":"no"},"path":"a","y":[{"path":"no"}]}})", "a"},
      {R"({"process":{"path":"no"},"root":{"path":"a"},"mounts":{"path":"no"}})", "a"},
      // escapes and other keys elsewhere are skipped, not decoded
      {R"({"process":{"env":["A=\"x\"","B=\\","C=\u003c\ud800\/\b\f\n\r\t"]},)"
       R"("x":{"r\u006fot":{"p\u0061th":1}},"root":{"path":"a"}})",
       "a"},
      // bytes that are not UTF-8 are kept
      {"{\"root\":{\"path\":\"r\xFF\xED\xA0\x80\"}}", "r\xFF\xED\xA0\x80"},
      // every kind of scalar
      {R"({"n":[0,-0,12,-3.25,1e5,1E+5,2e-3,0.0e0],"l":[true,false,null],"root":{"path":"a"}})",
       "a"},
      // text after the object is ignored, whatever it is
      {R"({"root":{"path":"a"}} {"root":{"path":"b"}})", "a"},
      {R"({"root":{"path":"a"}}])", "a"},
      {"{\"root\":{\"path\":\"a\"}}\x01\"\\", "a"},
      {nested(RootPathScanMaxDepth - 1, "{}"), "r"},
      {nested(RootPathScanMaxDepth, "1"), "r"},
  };
  for (const auto& [text, want] : cases) {
    const auto scanned = ScanRootPath(text);
    ASSERT_TRUE(scanned) << text;
    EXPECT_EQ(*scanned, want) << text;
    const auto spec = ParseSpecification(text);
    ASSERT_TRUE(spec) << text;
    EXPECT_EQ(RootPathOf(*spec), want) << text;
  }
}

// What the tree rejects, the scan leaves to the tree, which gives the error.
TEST(ScanRootPath, DeclinesInvalidJson) {
  const std::string cases[] = {
      "",
      " ",
      "nope",
      "\xEF\xBB\xBF{}",  // a byte-order mark
      "[{\"root\":{\"path\":\"a\"}}]",
      "\"root\"",
      "{",
      R"({"root":{"path":"a"})",
      R"({"root":{"path":"a"]})",
      R"({"root":{"path":"a"},})",
      R"({"root":{"path":"a",}})",
      R"({,"root":{"path":"a"}})",
      R"({"root" {"path":"a"}})",
      R"({"root":{"path":"a" "x":1}})",
      R"({root:{"path":"a"}})",
      R"({"a":[1,],"root":{"path":"a"}})",
      R"({"a":[,1],"root":{"path":"a"}})",
      R"({"a":01,"root":{"path":"a"}})",
      R"({"a":1.,"root":{"path":"a"}})",
      R"({"a":.5,"root":{"path":"a"}})",
      R"({"a":-,"root":{"path":"a"}})",
      R"({"a":1e,"root":{"path":"a"}})",
      R"({"a":+1,"root":{"path":"a"}})",
      R"({"a":tru,"root":{"path":"a"}})",
      R"({"a":truex,"root":{"path":"a"}})",
      R"({"a":NaN,"root":{"path":"a"}})",
      R"({"a":"\x","root":{"path":"a"}})",
      R"({"a":"\u12g4","root":{"path":"a"}})",
      R"({"a":"\u12)",
      "{\"a\":\"tab\there\",\"root\":{\"path\":\"a\"}}",
      std::string("{\"root\":{\"path\":\"a\0b\"}}", 23),
      R"({"root":{"path":"a)",
      R"({"root":{"path":"a\)",
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(ScanRootPath(text)) << text;
    EXPECT_FALSE(ParseSpecification(text)) << text;
  }
}

// Valid specifications whose root path the scan would have to decode, or that nest beyond its
// bound: the tree reads them.
TEST(ScanRootPath, LeavesToTheTreeWhatItWouldHaveToDecode) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"root":{"path":"a\/b"}})", "a/b"},
      {R"({"root":{"path":"root\u0066s"}})", "rootfs"},
      {R"({"root":{"path":"a"},"root":{"path":"\\"}})", "\\"},
      {R"({"root":{"path":"a\nb","path":"c"}})", "c"},  // even where a later path replaces it
      {R"({"r\u006fot":{"path":"a"}})", "a"},
      {R"({"root":{"p\u0061th":"a"}})", "a"},
      {R"({"root":{"path":"a","\u0070ath":"b"}})", "b"},
      {R"({"root":{"path":"a"},"\"":1})", "a"},  // a key that could be "root" for all it knows
      {nested(RootPathScanMaxDepth, "{}"), "r"},
      {nested(RootPathScanMaxDepth + 1, "1"), "r"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_FALSE(ScanRootPath(text)) << text;
    const auto spec = ParseSpecification(text);
    ASSERT_TRUE(spec) << text;
    EXPECT_EQ(RootPathOf(*spec), want) << text;
  }
}

}  // namespace
}  // namespace vxu::oci
