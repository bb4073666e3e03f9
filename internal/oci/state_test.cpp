/*
 * Checks how a container state is decoded from a stream and from a file, and how it leads through
 * its bundle's config.json to the root path. The bundle cases put real files, a directory and a
 * symbolic link in a temporary tree. Errors are compared by their text, because its prefix tells
 * which stage failed.
 */
#include "internal/oci/state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "internal/testsupport/temp_tree.h"

namespace vxu::oci {
namespace {

using testsupport::TempTree;

TEST(ReadContainerState, DecodesKeysAndOmitsZeroPidAndEmptyAnnotations) {
  // The unknown key "extra" is ignored in decoding and so does not come back from ToJson, whose
  // ordered object writes keys in the order they were set.
  std::istringstream in(R"({"ociVersion":"1.2.1","id":"c1","status":"creating","pid":42,
    "bundle":"/b","annotations":{"k":"v"},"extra":true})");
  const auto state = ReadContainerState(in);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->ID, "c1");
  EXPECT_EQ(state->Status, "creating");
  EXPECT_EQ(state->Pid, 42);
  EXPECT_EQ(state->Bundle, "/b");
  EXPECT_EQ(state->Annotations.at("k"), "v");
  EXPECT_EQ(
      state->ToJson().dump(),
      R"({"ociVersion":"1.2.1","id":"c1","status":"creating","pid":42,"bundle":"/b","annotations":{"k":"v"}})");

  // Pid and Annotations keep their defaults here, so ToJson leaves both keys out instead of
  // writing 0 or an empty object.
  State stopped{.Version = "1.2.1", .ID = "c1", .Status = "stopped", .Bundle = "/b"};
  EXPECT_EQ(stopped.ToJson().dump(),
            R"({"ociVersion":"1.2.1","id":"c1","status":"stopped","bundle":"/b"})");
}

TEST(ReadContainerState, BadInput) {
  // The empty text and the lone brace fail in the parser, the array in the object check, the text
  // pid in the integer check and the numeric id in its conversion to a string. One handler catches
  // them all, hence the common prefix.
  for (const char* text : {"", "[]", R"({"pid":"x"})", R"({"id":1})", "{"}) {
    std::istringstream in(text);
    const auto state = ReadContainerState(in);
    ASSERT_FALSE(state) << text;
    EXPECT_TRUE(state.error().Text().starts_with("failed to decode container state: ")) << text;
  }
}

TEST(LoadContainerState, FromFile) {
  TempTree tree;
  tree.WriteFile("state.json", R"({"id":"c2","bundle":"/x"})");
  EXPECT_EQ(LoadContainerState(tree.Path("state.json")).value().ID, "c2");
  EXPECT_TRUE(LoadContainerState(tree.Path("missing"))
                  .error()
                  .Text()
                  .starts_with("failed to open file: open "));
  EXPECT_EQ(LoadContainerState(tree.Root()).error().Text(),
            "failed to open file: read " + tree.Root() + ": Is a directory");
}

TEST(State, ContainerRootRelativeToBundleOrAbsolute) {
  TempTree tree;
  // The trailing slash must not show in the results: joining cleans the path, so a specification
  // without a root gives the bare bundle directory.
  const State state{.ID = "c1", .Bundle = tree.Root() + "/"};
  const std::pair<std::string, std::string> cases[] = {
      {R"({"root":{"path":"rootfs"}})", tree.Path("rootfs")},
      {R"({"root":{"path":"/abs/rootfs"}})", "/abs/rootfs"},
      {R"({"root":{"path":"./a/../rootfs/"}})", tree.Path("rootfs")},
      {R"({"hostname":"x"})", tree.Root()},
      {R"({"root":{"path":"root\u0066s"}})", tree.Path("rootfs")},  // read by the tree
  };
  for (const auto& [spec, want] : cases) {
    tree.WriteFile("config.json", spec);
    EXPECT_EQ(state.GetContainerRoot().value(), want) << spec;
  }
}

TEST(State, SpecErrors) {
  TempTree tree;
  const State state{.Bundle = tree.Root()};
  EXPECT_TRUE(state.LoadSpec().error().Text().starts_with("failed to open OCI spec file: open "));
  std::filesystem::create_directory(tree.Path("config.json"));
  EXPECT_EQ(state.LoadSpec().error().Text(),
            "failed to open OCI spec file: read " + tree.Path("config.json") + ": Is a directory");
  std::filesystem::remove(tree.Path("config.json"));
  // The scan declines this text, so GetContainerRoot falls back to the full parse and reports its
  // error.
  tree.WriteFile("config.json", "nope");
  EXPECT_TRUE(state.GetContainerRoot().error().Text().starts_with(
      "failed to load OCI spec: error reading OCI specification: "));
  // A hook runs as root on a bundle that the container's owner may write: a config.json that is a
  // link is not followed, however good the file it names.
  std::filesystem::remove(tree.Path("config.json"));
  // The target is a valid specification, so only the refusal of the link itself can make both
  // calls fail.
  tree.Symlink("config.json", tree.WriteFile("elsewhere.json", R"({"root":{"path":"/"}})"));
  const std::string refused = "failed to open OCI spec file: open " + tree.Path("config.json") +
                              ": is a symbolic link, which is not followed in a bundle";
  EXPECT_EQ(state.LoadSpec().error().Text(), refused);
  EXPECT_EQ(state.GetContainerRoot().error().Text(), refused);
}

}  // namespace
}  // namespace vxu::oci
