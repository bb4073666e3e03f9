#include "internal/modifier/list.h"

#include <gtest/gtest.h>

#include "internal/discover/testing_discover.h"
#include "internal/logger/recorder.h"

namespace vxu::modifier {
namespace {

// Appends its name to the specification's "applied" list, or fails.
struct Marker : oci::SpecModifier {
  std::string name;
  bool fail = false;
  Marker(std::string n, bool f = false) : name(std::move(n)), fail(f) {}
  Result<> Modify(oci::Specification& spec) const override {
    if (fail)
      return Fail(Errorf("{} failed", name));
    // On the first call the key is created as null, which push_back turns into an array.
    spec["applied"].push_back(name);
    return {};
  }
};

TEST(List, AppliesPresentEntriesInOrderAndStopsAtTheFirstError) {
  oci::Specification spec = nlohmann::ordered_json::object();
  // "c" fails, so "d" never runs, while the marks of "a" and "b" remain: nothing is rolled back.
  const List list({std::make_shared<Marker>("a"), nullptr, std::make_shared<Marker>("b"),
                   std::make_shared<Marker>("c", true), std::make_shared<Marker>("d")});
  EXPECT_EQ(list.Modify(spec).error().Text(), "c failed");
  EXPECT_EQ(spec["applied"], nlohmann::ordered_json::parse(R"(["a","b"])"));
}

TEST(DiscoverModifier, WrapsDiscoveryFailures) {
  auto failing = std::make_shared<discover::testing::FakeDiscover>();
  failing->mounts = Fail(Error("no lookup defined"));
  oci::Specification spec = nlohmann::ordered_json::object();
  EXPECT_EQ(NewModifierFromDiscoverer(std::make_shared<logger::Recorder>(), failing)
                ->Modify(spec)
                .error()
                .Text(),
            "failed to get required container edits: error constructing container edits: "
            "failed to discover mounts: no lookup defined");
}

}  // namespace
}  // namespace vxu::modifier
