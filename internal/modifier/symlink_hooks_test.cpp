/*
 * Runs the merger over createContainer lists written as JSON and compares the whole specification
 * afterwards. A table pairs each given list with the merged list wanted, or with an empty string
 * when the hooks must stay as they are. The cases cover both argument shapes, the differences that
 * keep neighbours apart, and a link path named twice. Specifications without a createContainer
 * array are checked last.
 */
#include "internal/modifier/symlink_hooks.h"

#include <gtest/gtest.h>

namespace vxu::modifier {
namespace {

using oci::Specification;

// The poststop entry is in both the given and the wanted specification, so a merger that dropped
// or changed that other list would fail the comparison. Doubled braces are fmt's escape for single
// ones.
Specification hooks(std::string_view createContainer) {
  return Specification::parse(fmt::format(
      R"({{"hooks":{{"createContainer":{},"poststop":[{{"path":"/p"}}]}}}})", createContainer));
}

TEST(SymlinkHookMerger, MergesAdjacentCreateSymlinksHooksOfOneProgramOnly) {
  // Both prefixes end inside the args array: a case adds its links and closes array and hook
  // itself, where "]}}" comes out of fmt as "]}".
  constexpr std::string_view ctk = R"({"path":"/ctk","args":["vxu-ctk","hook","create-symlinks",)";
  constexpr std::string_view hook = R"({"path":"/h","args":["vxu-cdi-hook","create-symlinks",)";
  const struct {
    const char* name;
    std::string given;
    std::string want;  // "" for unchanged
  } cases[] = {
      {"two of vxu-ctk, links kept in order",
       fmt::format(R"([{}"--link","a::b"]}},{}"--link","c::d","--link","e::f"]}}])", ctk, ctk),
       fmt::format(R"([{}"--link","a::b","--link","c::d","--link","e::f"]}}])", ctk)},
      {"three of the hook program",
       fmt::format(R"([{}"--link","a::b"]}},{}"--link","c::d"]}},{}"--link","e::f"]}}])", hook,
                   hook, hook),
       fmt::format(R"([{}"--link","a::b","--link","c::d","--link","e::f"]}}])", hook)},
      {"another hook in between keeps the order of effects",
       fmt::format(
           R"([{}"--link","a::b"]}},{{"path":"/ctk","args":["vxu-ctk","hook","chmod"]}},{}"--link","c::d"]}}])",
           ctk, ctk),
       ""},
      {"other programs", fmt::format(R"([{}"--link","a::b"]}},{}"--link","c::d"]}}])", ctk, hook),
       ""},
      {"another option",
       fmt::format(R"([{}"--link","a::b"]}},{}"--host-root","/r","--link","c::d"]}}])", ctk, ctk),
       ""},
      {"another environment",
       fmt::format(R"([{}"--link","a::b"]}},{}"--link","c::d"],"env":["A=1"]}}])", ctk, ctk), ""},
      {"a member the merger does not know",
       fmt::format(R"([{}"--link","a::b"]}},{}"--link","c::d"],"x":1}}])", ctk, ctk), ""},
      {"one hook", fmt::format(R"([{}"--link","a::b"]}}])", ctk), ""},
      // One run makes a path once: the second hook's link would not replace the first.
      {"a link path once more, spelled otherwise",
       fmt::format(R"([{}"--link","a::/opt/b"]}},{}"--link","c::/opt//b/"]}}])", ctk, ctk), ""},
      {"after a hook kept apart, the next one joins it",
       fmt::format(R"([{}"--link","a::/b"]}},{}"--link","c::/b"]}},{}"--link","e::/f"]}}])", ctk,
                   ctk, ctk),
       fmt::format(R"([{}"--link","a::/b"]}},{}"--link","c::/b","--link","e::/f"]}}])", ctk, ctk)},
  };
  const auto merger = NewSymlinkHookMerger();
  for (const auto& c : cases) {
    Specification spec = hooks(c.given);
    ASSERT_TRUE(merger->Modify(spec)) << c.name;
    EXPECT_EQ(spec, hooks(c.want.empty() ? c.given : c.want)) << c.name;
  }
  // These three leave at the merger's early returns: no hooks, no createContainer, and a
  // createContainer that is an object instead of an array.
  for (const char* text : {"{}", R"({"hooks":{}})", R"({"hooks":{"createContainer":{}}})"}) {
    Specification spec = Specification::parse(text);
    ASSERT_TRUE(merger->Modify(spec));
    EXPECT_EQ(spec, Specification::parse(text));
  }
}

}  // namespace
}  // namespace vxu::modifier
