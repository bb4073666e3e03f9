/*
 * These tests pin the text form of a specification and the in-place editing of one held in memory.
 * The parser tests feed literal JSON through ParseSpecification and compare the encoder's output
 * byte for byte, so member order, escaping and the closing newline all count. The memory tests
 * share one small modifier, applied once to a real specification and once to a null one.
 */
#include "internal/oci/spec.h"

#include <gtest/gtest.h>

#include "internal/oci/spec_memory.h"

namespace vxu::oci {
namespace {

TEST(ParseSpecification, KeepsUnknownMembersInOrderAndWritesOneEscapedLine) {
  const auto spec = ParseSpecification(R"({"ociVersion": "1.2.1", "zzz": {"b": 1, "a": [true]},
    "process": {"args": ["sh", "-c", "a < b && c > d"]}, "root": {"path": "rootfs"}})");
  ASSERT_TRUE(spec);
  EXPECT_EQ(EncodeSpecification(*spec),
            R"({"ociVersion":"1.2.1","zzz":{"b":1,"a":[true]},"process":{"args":["sh","-c",)"
            R"("a \u003c b \u0026\u0026 c \u003e d"]},"root":{"path":"rootfs"}})"
            "\n");
}

// What the low-level runtime accepts and the toolkit does not know comes back as it was written.
TEST(ParseSpecification, KeepsBigIntegersLoneSurrogatesAndOtherBytesAsTheyWere) {
  const std::string text =
      "{\"x-big\":123456789012345678901234567890,\"x-float\":1.50,\"annotations\":"
      "{\"a\":\"\\ud800\",\"\\udfff\":\"\xFF\"},\"process\":{\"env\":[\"A=\\udbff\"]}}";
  const auto spec = ParseSpecification(text);
  ASSERT_TRUE(spec) << spec.error().Text();
  // The lone surrogate U+DBFF is held in memory as the three bytes ED AF BF, which strict UTF-8
  // would not allow; the encoder turns them back into the escape.
  EXPECT_EQ((*spec)["process"]["env"][0], "A=\xED\xAF\xBF");
  EXPECT_EQ(EncodeSpecification(*spec), text + "\n");
}

TEST(ParseSpecification, ReadsOneValueAndRejectsWhatIsNotAnObject) {
  EXPECT_TRUE(ParseSpecification(R"({"ociVersion":"1.0.0"} trailing)"));
  for (const char* text : {"", "{", "[1]", "\"x\"", "not json"}) {
    const auto got = ParseSpecification(text);
    ASSERT_FALSE(got) << text;
    EXPECT_TRUE(got.error().Text().starts_with("error reading OCI specification: ")) << text;
  }
}

struct AddEnv : SpecModifier {
  Result<> Modify(Specification& spec) const override {
    spec["process"]["env"].push_back("ADDED=1");
    return {};
  }
};

TEST(MemorySpec, ModifyInPlaceAndNilSpec) {
  auto held =
      std::make_shared<Specification>(Specification::parse(R"({"process":{"env":["PATH=/bin"]}})"));
  const auto spec = NewMemorySpec(held);
  ASSERT_TRUE(spec->Modify(AddEnv{}));
  EXPECT_EQ((*held)["process"]["env"], Specification::parse(R"(["PATH=/bin","ADDED=1"])"));
  // This compares pointers: Load hands back the very object that was passed in, which is why the
  // edit above shows through `held`.
  EXPECT_EQ(spec->Load().value(), held);
  EXPECT_TRUE(spec->Flush());

  const auto empty = NewMemorySpec(nullptr);
  // Loading a null specification succeeds with a null value; modifying it is what fails.
  EXPECT_EQ(empty->Load().value(), nullptr);
  EXPECT_EQ(empty->Modify(AddEnv{}).error().Text(), "cannot modify nil spec");
}

}  // namespace
}  // namespace vxu::oci
