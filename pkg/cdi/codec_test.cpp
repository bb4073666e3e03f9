/*
 * Exercises the codec from both ends: records are encoded and compared with exact text or parsed
 * back, and hand-written JSON and YAML is parsed to check values and error messages. One fully
 * populated specification, built by fullSpec, feeds the round trips in memory and through a file.
 * The file tests write into a temporary tree and go through ReadSpecFile, so they cover reading,
 * parsing and validation in that order, and the wording of an error shows which stage refused the
 * input. Tests share no state beyond that builder.
 */
#include "pkg/cdi/codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/testsupport/temp_tree.h"

namespace vxu::cdi {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every field of the standard set to a non-empty value.
Spec fullSpec() {
  // The device gets the complete set of edits while the top-level edits hold only env, so a round
  // trip covers a full and a nearly empty record of the same type. Nested records are filled by
  // position, so these values must follow the member order of the structs.
  Spec spec;
  spec.cdiVersion = "1.1.0";
  spec.kind = "qo.com/kpx";
  spec.annotations = {{"a", "1"}, {"b", "yes"}};
  ContainerEdits edits;
  edits.env = {"A=1", "B="};
  edits.deviceNodes = {{"/dev/kpx0", "/host/dev/kpx0", "c", 226, 0, 0666, "rw", 0, 44}};
  edits.hooks = {
      {"createContainer", "/usr/bin/vxu-cdi-hook", {"vxu-cdi-hook", "chmod"}, {"X=1"}, 5}};
  edits.mounts = {{"/host/lib", "/lib/x", {"ro", "bind"}, "bind"}};
  edits.intelRdt = IntelRdt{"clos1", "L3:0=ff", "MB:0=50", {"L2:0=f"}, true};
  // The 0 inside the list is kept: the encoder leaves out a list only when it has no items and
  // does not test plain items one by one.
  edits.additionalGids = {44, 0};
  edits.netDevices = {{"eth1", "net1"}};
  spec.devices.push_back(Device{"0", {{"d", "2"}}, edits});
  spec.containerEdits.env = {"VXU_VISIBLE_DEVICES=void"};
  return spec;
}

TEST(Codec, EveryFieldSurvivesBothEncodings) {
  const Spec spec = fullSpec();
  for (const auto encoding : {Encoding::Json, Encoding::Yaml}) {
    // ParseSpec is not told the encoding. JSON output begins with "{" and goes through the JSON
    // tree, while YAML output begins with "---" and goes to the YAML reader, so the loop covers
    // both event sources.
    const std::string text = EncodeSpec(spec, encoding);
    auto parsed = ParseSpec(text);
    ASSERT_TRUE(parsed) << text << parsed.error().Text();
    // A field that fullSpec sets but the codec's field list lacks would be dropped on writing and
    // come back with its default, which this comparison catches.
    EXPECT_EQ(*parsed, spec) << text;
  }
}

TEST(Codec, WritesStandardNamesInOrderAndLeavesEmptyFieldsOut) {
  Spec spec;
  spec.cdiVersion = "0.3.0";
  spec.kind = "qo.com/kpx";
  spec.devices.push_back(Device{.name = "kpx0"});
  // The explicit fileMode of 0 must appear in the output because the field is optional and
  // present. The fields not set here must not.
  spec.devices[0].containerEdits.deviceNodes = {{.path = "/dev/kpx0", .fileMode = 0}};
  spec.devices[0].containerEdits.hooks = {{.hookName = "poststop", .path = "/h"}};
  // The ordered JSON type keeps insertion order, so this exact text pins the order of the codec's
  // field list. The top-level containerEdits is a plain record with nothing in it and disappears,
  // unlike a present optional record.
  EXPECT_EQ(ToJson(spec).dump(),
            R"({"cdiVersion":"0.3.0","kind":"qo.com/kpx","devices":[{"name":"kpx0",)"
            R"("containerEdits":{"deviceNodes":[{"path":"/dev/kpx0","fileMode":0}],)"
            R"("hooks":[{"hookName":"poststop","path":"/h"}]}}]})");
  EXPECT_EQ(EncodeSpec(spec, Encoding::Yaml),
            "---\ncdiVersion: \"0.3.0\"\nkind: qo.com/kpx\ndevices:\n  - name: kpx0\n"
            "    containerEdits:\n      deviceNodes:\n        - path: /dev/kpx0\n"
            "          fileMode: 0\n      hooks:\n        - hookName: poststop\n"
            "          path: /h\n");
  // Zero means two things here: major is a plain integer whose 0 counts as empty and is left out,
  // while uid is optional, so a present 0 is written.
  EXPECT_EQ(ToJson(DeviceNode{.path = "/dev/a", .major = 0, .minor = 3, .uid = 0}).dump(),
            R"({"path":"/dev/a","minor":3,"uid":0})");
  EXPECT_EQ(ToJson(Mount{"/h", "/c", {}, "bind"}).dump(),
            R"({"hostPath":"/h","containerPath":"/c","type":"bind"})");
  EXPECT_EQ(ToJson(Hook{"poststop", "/p", {"p", "x"}, {}, 0}).dump(),
            R"({"hookName":"poststop","path":"/p","args":["p","x"],"timeout":0})");
  // A present Intel RDT entry is written even when all its fields are empty.
  spec.containerEdits.intelRdt = IntelRdt{};
  EXPECT_EQ(ToJson(spec.containerEdits).dump(), R"({"intelRdt":{}})");
}

TEST(Codec, JsonEscapesMarkupCharacters) {
  Spec spec = fullSpec();
  spec.containerEdits.env = {"A=<&>"};
  EXPECT_THAT(EncodeSpec(spec, Encoding::Json), HasSubstr(R"("A=\u003c\u0026\u003e")"));
}

TEST(ParseSpec, StrictAboutFieldsAndTypes) {
  struct Case {
    std::string text, message;
  };
  // The paths show how keys and indices are joined, and "." stands for the document itself.
  // Unquoted 0.3.0 is read as text, but 0.5 is a number and is refused. The range cases are
  // well-formed integers that do not fit: -1 for an id, and 4294967296, which is 2^32 and one more
  // than 32 unsigned bits can hold.
  for (const auto& c : std::vector<Case>{
           {"cdiVersion: 0.3.0\nkind: a/b\ncolor: red\n", R"(unknown field "color")"},
           {"devices: [{name: a, containerEdits: {deviceNodes: [{path: /x, mode: 1}]}}]",
            R"(unknown field "devices[0].containerEdits.deviceNodes[0].mode")"},
           {R"({"cdiVersion": "0.3.0", "extra": 1})", R"(unknown field "extra")"},
           {"cdiVersion: 0.5\n", R"(field "cdiVersion": expected a text, found number)"},
           {"devices: [{name: 0}]\n", R"(field "devices[0].name": expected a text, found integer)"},
           {"devices: {name: a}\n", R"(field "devices": expected a list, found object)"},
           {"containerEdits: {env: A=1}\n", R"(field "containerEdits.env": expected a list)"},
           {"containerEdits: {deviceNodes: [{path: /x, major: a}]}\n",
            R"(field "containerEdits.deviceNodes[0].major": expected an integer, found string)"},
           {"containerEdits: {deviceNodes: [{path: /x, uid: -1}]}\n",
            R"(field "containerEdits.deviceNodes[0].uid": -1 is out of range)"},
           {"containerEdits: {additionalGids: [4294967296]}\n",
            R"(field "containerEdits.additionalGids[0]": 4294967296 is out of range)"},
           {"containerEdits: {hooks: [{timeout: 1.5}]}\n", "expected an integer, found number"},
           {"containerEdits: {intelRdt: {enableMonitoring: 1}}\n", "expected a boolean"},
           {"annotations: {a: [1]}\n", R"(field "annotations.a": expected a text, found array)"},
           {"- a\n- b\n", R"(field ".": expected an object, found array)"},
           {"", R"(field ".": expected an object, found null)"},
           {"{\"cdiVersion\": ", "invalid JSON: "},
           {"a: [\n", "invalid YAML: "},
       }) {
    auto parsed = ParseSpec(c.text);
    ASSERT_FALSE(parsed) << c.text;
    // A substring is enough because the text after "invalid JSON: " comes from the parsing
    // library.
    EXPECT_THAT(parsed.error().Text(), HasSubstr(c.message)) << c.text;
  }
}

TEST(ParseSpec, NullFieldsAreAbsentAndYamlOctalModesAreRead) {
  // The bare annotations key is a null too. The decoder checks for null before it creates an
  // optional value, so uid stays unset instead of becoming 0. The mode 0666 is read as octal,
  // which is 438 in decimal.
  auto parsed = ParseSpec(
      "cdiVersion: \"0.3.0\"\nkind: qo.com/kpx\nannotations:\ndevices:\n- name: a\n"
      "  containerEdits:\n    deviceNodes:\n    - {path: /dev/a, fileMode: 0666, uid: null}\n");
  ASSERT_TRUE(parsed) << parsed.error().Text();
  EXPECT_TRUE(parsed->annotations.empty());
  EXPECT_EQ(parsed->devices[0].containerEdits.deviceNodes[0].fileMode, 0666u);
  EXPECT_FALSE(parsed->devices[0].containerEdits.deviceNodes[0].uid);
}

TEST(ReadSpecFile, ErrorsNameTheFile) {
  testsupport::TempTree dir;
  const std::string bad = dir.Path("bad.yaml");
  testsupport::WriteText(bad, "cdiVersion: \"0.3.0\"\nkind: qo.com/kpx\nextra: 1\n");
  EXPECT_EQ(ReadSpecFile(bad).error().Text(),
            "failed to parse CDI spec \"" + bad + "\": unknown field \"extra\"");

  const std::string invalid = dir.Path("invalid.json");
  testsupport::WriteText(invalid,
                         R"({"cdiVersion": "0.3.0", "kind": "qo.com/kpx", "devices": []})");
  // This file parses, so the refusal comes from validation. Only the prefix that ReadSpecFile adds
  // is compared, leaving the validator's wording free.
  EXPECT_THAT(ReadSpecFile(invalid).error().Text(),
              StartsWith("invalid CDI spec \"" + invalid + "\": "));

  EXPECT_EQ(ReadSpecFile(dir.Path("missing.yaml")).error().Text(),
            "failed to read CDI spec: open " + (dir.Path("missing.yaml")) +
                ": No such file or directory");
  EXPECT_EQ(ReadSpecFile(dir.Root()).error().Text(),
            "failed to read CDI spec: read " + dir.Root() + ": Is a directory");

  const std::string good = dir.Path("good.json");
  testsupport::WriteText(good, EncodeSpec(fullSpec(), Encoding::Json));
  // The file also passes ValidateSpec here, so a change to fullSpec must keep it a valid
  // specification, not just an encodable one.
  EXPECT_EQ(ReadSpecFile(good).value(), fullSpec());
}

// Files that would block the reader, never end or expand without bound each end at once with an
// error naming the file. The test would hang or run out of memory should one of them be read.
TEST(ReadSpecFile, HostileFilesEndWithAShortError) {
  testsupport::TempTree dir;
  const std::string fifo = dir.Path("fifo.yaml");
  // Opening a FIFO for reading normally blocks until a writer opens it, and nothing here does.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.Symlink("zero.yaml", "/dev/zero");
  const std::string huge = dir.Path("huge.json");
  // The text is well-formed JSON of just over 17 MiB, so it is the 16 MiB size limit that stops
  // it.
  testsupport::WriteText(huge, "{\"kind\": \"" + std::string(17 << 20, 'a') + "\"}");
  // 64 KiB of text named 1024 times: a 68 KB file that would expand to 64 MiB.
  std::string bomb = "cdiVersion: \"0.3.0\"\nkind: qo.com/kpx\nannotations: {a: &a \"" +
                     std::string(64 << 10, 'x') + "\"}\ndevices: [";
  for (int i = 0; i < 1024; ++i)
    bomb += (i ? ", *a" : "*a");
  // The aliases are texts where devices need objects, so the decoder also has a type error. The
  // size error is still the one reported, because DecodeDocument asks the source for its own error
  // first.
  testsupport::WriteText(dir.Path("bomb.yaml"), bomb + "]\n");
  // 3 MB of empty objects would decode into a gigabyte of devices.
  std::string many = "{\"cdiVersion\": \"0.3.0\", \"kind\": \"a/b\", \"devices\": [{}";
  // The file stays below the size limit, so the node limit has to stop it. The root, the two texts
  // and the list use 4 of the 250000 nodes, and parsing ends at the 249997th device.
  for (int i = 0; i < 1'000'000; ++i)
    many += ",{}";
  const std::string tiny = dir.Path("tiny-values.json");
  testsupport::WriteText(tiny, many + "]}");
  const std::string duplicate = dir.Path("duplicate.json");
  testsupport::WriteText(duplicate, R"({"cdiVersion": "0.3.0", "kind": "qo.com/kpx",
    "devices": [{"name": "a", "containerEdits": {"env": ["A=1"], "env": ["A=2"]}}]})");
  for (const auto& [path, message] : std::vector<std::pair<std::string, std::string>>{
           {fifo, "failed to read CDI spec: read " + fifo + ": not a regular file"},
           {zero, "failed to read CDI spec: read " + zero + ": not a regular file"},
           {huge, "failed to read CDI spec: read " + huge + ": file is larger than 16777216 bytes"},
           {dir.Path("bomb.yaml"), "failed to parse CDI spec \"" + (dir.Path("bomb.yaml")) +
                                       "\": document too large: more than 33554432 bytes of text"},
           {tiny, "failed to parse CDI spec \"" + tiny +
                      "\": document too large: more than 250000 nodes"},
           {duplicate, "failed to parse CDI spec \"" + duplicate + "\": duplicate key \"env\""},
       }) {
    EXPECT_EQ(ReadSpecFile(path).error().Text(), message);
  }
}

TEST(ParseSpec, DuplicateKeysAreRefusedInBothEncodings) {
  for (
      const char* text : {
          R"({"cdiVersion": "0.3.0", "kind": "a/b", "kind": "c/d"})",
          R"({"cdiVersion": "0.3.0", "devices": [{"name": "x", "annotations": {"k": "1", "k": "2"}}]})",
          "cdiVersion: \"0.3.0\"\nkind: a/b\nkind: c/d\n",
      }) {
    auto parsed = ParseSpec(text);
    ASSERT_FALSE(parsed) << text;
    // ParseSpec adds no prefix of its own, so the message starts with the parser's words. The
    // repeated annotation key is refused as well, although annotations accept arbitrary names.
    EXPECT_THAT(parsed.error().Text(), StartsWith("duplicate key ")) << text;
  }
  // The same name in different objects is no duplicate.
  EXPECT_TRUE(ParseSpec(R"({"cdiVersion": "0.3.0", "kind": "a/b",
      "devices": [{"name": "x"}, {"name": "y"}]})"));
}

TEST(EncodingOf, ByExtension) {
  EXPECT_EQ(EncodingOf("a.json"), Encoding::Json);
  EXPECT_EQ(EncodingOf("a.yaml"), Encoding::Yaml);
  EXPECT_EQ(EncodingOf("a.yml"), Encoding::Yaml);
  // Only the end of the name counts, and whatever does not end in ".json" is YAML, including a
  // name with no extension.
  EXPECT_EQ(EncodingOf("a.json.yaml"), Encoding::Yaml);
  EXPECT_EQ(EncodingOf("a"), Encoding::Yaml);
}

}  // namespace
}  // namespace vxu::cdi
