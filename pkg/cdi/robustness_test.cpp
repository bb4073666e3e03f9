// Damaged specification files: every truncation and many random mutations of real fixtures go
// through the whole reading path. Nothing may crash, and whatever is accepted must survive
// being written and read again unchanged.
#include <gtest/gtest.h>

#include <random>

#include "internal/testsupport/temp_tree.h"
#include "pkg/cdi/cache.h"
#include "pkg/cdi/codec.h"
#include "pkg/cdi/testing_yaml_tree.h"
#include "pkg/cdi/validate.h"
#include "pkg/cdi/yaml_json.h"

namespace vxu::cdi {
namespace {

// The third text is the JSON fixture re-encoded as YAML, so the encoder's own YAML style gets
// damaged too. If that fixture stops parsing, value() fails before any input is tried.
std::vector<std::string> seeds() {
  return {testsupport::ReadText(CDI_TESTDATA "/qo.com-kpx.yaml"),
          testsupport::ReadText(CDI_TESTDATA "/full.json"),
          EncodeSpec(ParseSpec(testsupport::ReadText(CDI_TESTDATA "/full.json")).value(),
                     Encoding::Yaml)};
}

// Parsed once and shared; callers copy it before applying edits, so one device's changes do not
// reach the next.
const nlohmann::ordered_json& runcSpec() {
  static const auto spec =
      nlohmann::ordered_json::parse(testsupport::ReadText(CDI_TESTDATA "/runc-config.json"));
  return spec;
}

// Runs one input through parsing, validation, encoding and application.
void exercise(const std::string& text) {
  // Adds the input to any failure message, without which a mutated text could not be identified.
  SCOPED_TRACE(text);
  (void)testing::YamlToJson(text);
  auto spec = ParseSpec(text);
  if (!spec)
    return;
  for (const auto encoding : {Encoding::Json, Encoding::Yaml}) {
    auto again = ParseSpec(EncodeSpec(*spec, encoding));
    // A failed ASSERT leaves only this function, so the calling loop goes on to its next input.
    ASSERT_TRUE(again) << again.error().Text();
    ASSERT_EQ(*again, *spec);
  }
  // Edits are applied only from specs that pass validation; the round trip above covers every spec
  // that parses.
  if (!ValidateSpec(*spec))
    return;
  for (const auto& device : spec->devices) {
    auto oci = runcSpec();
    (void)device.containerEdits.Apply(oci);
  }
}

// Makes one to four edits, each overwriting, inserting or erasing at a random place. The loop
// stops once the text is empty, because the modulo by its size would then divide by zero.
std::string mutate(std::string text, std::mt19937& random) {
  static const std::string specials = "{}[]:,-\"'&*!|>#%@`\n\t \\\x00\xff\xc3";
  const int edits = 1 + int(random() % 4);
  for (int i = 0; i < edits && !text.empty(); ++i) {
    const size_t at = random() % text.size();
    const char c = specials[random() % specials.size()];
    switch (random() % 3) {
      case 0:
        text[at] = c;
        break;
      case 1:
        text.insert(at, 1, c);
        break;
      default:
        // Removes one to eight bytes; erase stops at the end of the text if fewer remain.
        text.erase(at, 1 + random() % 8);
        break;
    }
  }
  return text;
}

TEST(Robustness, EveryTruncation) {
  for (const auto& seed : seeds()) {
    for (size_t length = 0; length < seed.size(); ++length)
      exercise(seed.substr(0, length));
  }
}

TEST(Robustness, RandomMutations) {
  // A fixed seed, used directly without a distribution, gives the same sequence on each run, so a
  // failure can be repeated.
  std::mt19937 random(20240611);
  for (const auto& seed : seeds()) {
    for (int i = 0; i < 3000; ++i)
      exercise(mutate(seed, random));
  }
}

TEST(Robustness, HostileShapes) {
  using namespace std::string_literals;
  // Covers very deep nesting, an alias inside its own anchor, a number too large for 64 bits, a
  // byte order mark and invalid UTF-8. The s suffix keeps the text after the embedded zero byte,
  // which a plain literal would lose.
  for (const std::string& text : std::vector<std::string>{
           std::string(100000, '['),
           std::string(100000, '{'),
           "a: " + std::string(50000, '-'),
           "cdiVersion: \"0.3.0\"\x00kind: a/b"s,
           "cdiVersion: !!binary aGVsbG8=\n",
           "&a [*a]\n",
           "devices: [{name: a, containerEdits: {deviceNodes: [{path: /x, major: "
           "99999999999999999999}]}}]",
           "\xef\xbb\xbf{\"cdiVersion\": \"0.3.0\"}",
           "kind: \"\xff\xfe\"\n",
       }) {
    exercise(text);
  }
}

TEST(Robustness, CacheReadsDamagedFilesBesideAGoodOne) {
  testsupport::TempTree dir;
  std::mt19937 random(7);
  const auto inputs = seeds();
  // Extensions alternate while the three seeds rotate, so YAML text also lands in .json files and
  // the reverse.
  for (int i = 0; i < 40; ++i) {
    testsupport::WriteText(dir.Path("bad-" + std::to_string(i) + (i % 2 ? ".json" : ".yaml")),
                           mutate(inputs[size_t(i) % inputs.size()], random));
  }
  // A kind of its own, so that no damaged copy that stayed valid conflicts with it.
  std::string good = inputs[0];
  // 16 is the length of the text searched for. If the fixture loses that line, find returns npos
  // and replace throws.
  good.replace(good.find("kind: qo.com/kpx"), 16, "kind: good.com/kpx");
  testsupport::WriteText(dir.Path("zz-good.yaml"), good);
  Cache cache = NewCache({.specDirs = {dir.Root()}});
  (void)cache.Refresh();
  EXPECT_NE(cache.GetDevice("good.com/kpx=kpx-0x1234abcd"), nullptr);
}

}  // namespace
}  // namespace vxu::cdi
