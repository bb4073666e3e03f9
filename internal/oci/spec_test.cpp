#include "internal/oci/spec.h"

#include <gtest/gtest.h>

#include <sstream>

#include "internal/oci/spec_memory.h"

namespace vxu::oci {
namespace {

TEST(LoadFrom, KeepsUnknownMembersInOrderAndWritesOneEscapedLine) {
  std::istringstream in(R"({"ociVersion": "1.2.1", "zzz": {"b": 1, "a": [true]},
    "process": {"args": ["sh", "-c", "a < b && c > d"]}, "root": {"path": "rootfs"}})");
  const auto spec = LoadFrom(in);
  ASSERT_TRUE(spec);
  std::ostringstream out;
  ASSERT_TRUE(flushTo(&*spec, out));
  EXPECT_EQ(out.str(),
            R"({"ociVersion":"1.2.1","zzz":{"b":1,"a":[true]},"process":{"args":["sh","-c",)"
            R"("a \u003c b \u0026\u0026 c \u003e d"]},"root":{"path":"rootfs"}})"
            "\n");
}

// What the low-level runtime accepts and the toolkit does not know comes back as it was written.
TEST(LoadFrom, KeepsBigIntegersLoneSurrogatesAndOtherBytesAsTheyWere) {
  const std::string text =
      "{\"x-big\":123456789012345678901234567890,\"x-float\":1.50,\"annotations\":"
      "{\"a\":\"\\ud800\",\"\\udfff\":\"\xFF\"},\"process\":{\"env\":[\"A=\\udbff\"]}}";
  std::istringstream in(text);
  const auto spec = LoadFrom(in);
  ASSERT_TRUE(spec) << spec.error().Text();
  EXPECT_EQ(NewMemorySpec(std::make_shared<Specification>(*spec))->LookupEnv("A"), "\xED\xAF\xBF");
  std::ostringstream out;
  ASSERT_TRUE(flushTo(&*spec, out));
  EXPECT_EQ(out.str(), text + "\n");
}

TEST(LoadFrom, ReadsOneValueAndRejectsWhatIsNotAnObject) {
  std::istringstream trailing(R"({"ociVersion":"1.0.0"} trailing)");
  EXPECT_TRUE(LoadFrom(trailing));
  for (const char* text : {"", "{", "[1]", "\"x\"", "not json"}) {
    std::istringstream in(text);
    const auto got = LoadFrom(in);
    ASSERT_FALSE(got) << text;
    EXPECT_TRUE(got.error().Text().starts_with("error reading OCI specification: ")) << text;
  }
}

TEST(FlushTo, NothingForAbsentSpecification) {
  std::ostringstream out;
  EXPECT_TRUE(flushTo(nullptr, out));
  EXPECT_EQ(out.str(), "");
}

struct AddEnv : SpecModifier {
  Result<> Modify(Specification& spec) const override {
    spec["process"]["env"].push_back("ADDED=1");
    return {};
  }
};

TEST(MemorySpec, ModifyInPlaceAndNilSpec) {
  auto held = std::make_shared<Specification>(
      Specification::parse(R"({"process":{"env":["PATH=/bin","X=a=b"]}})"));
  const auto spec = NewMemorySpec(held);
  ASSERT_TRUE(spec->Modify(AddEnv{}));
  EXPECT_EQ(spec->LookupEnv("ADDED"), "1");
  EXPECT_EQ(spec->LookupEnv("X"), "a=b");
  EXPECT_EQ(spec->LookupEnv("PAT"), std::nullopt);
  EXPECT_EQ(spec->Load().value(), held);
  EXPECT_TRUE(spec->Flush());

  const auto empty = NewMemorySpec(nullptr);
  EXPECT_EQ(empty->Load().value(), nullptr);
  EXPECT_EQ(empty->Modify(AddEnv{}).error().Text(), "cannot modify nil spec");
}

}  // namespace
}  // namespace vxu::oci
