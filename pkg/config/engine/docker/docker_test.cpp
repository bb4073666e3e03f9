/*
 * Checks the Docker engine on daemon.json texts, from a missing file to members of unexpected
 * types. Most tests load a JSON text, change runtimes or settings and compare either the saved
 * text, which pins down indentation, order and escaping, or the members in memory. Together they
 * show that members the engine does not use keep their values.
 */
#include "pkg/config/engine/docker/docker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/logger/recorder.h"
#include "pkg/config/engine/testing_files.h"

namespace vxu::engine::docker {
namespace {

using logger::Level;
using testsupport::ReadText;
using testsupport::WriteText;

class EngineDockerTest : public engine::testing::EngineFileTest<&New> {
 protected:
  EngineDockerTest() : EngineFileTest("daemon.json") {}
};

// A missing file yields an empty config and a single log line. In the output "args" precedes
// "path" because members are sorted by key, whatever order they were added in.
TEST_F(EngineDockerTest, AMissingFileGainsTheDefaultRuntime) {
  auto config = open(path_);
  ASSERT_TRUE(config);
  EXPECT_EQ(log_->Messages(Level::Info),
            std::vector<std::string>{"Config file does not exist; using empty config"});
  ASSERT_TRUE(config->AddRuntime("vxu", "/usr/bin/vxu-container-runtime", true, {}));
  EXPECT_EQ(config->DefaultRuntime(), "vxu");
  EXPECT_EQ(saved(*config), R"({
    "default-runtime": "vxu",
    "runtimes": {
        "vxu": {
            "args": [],
            "path": "/usr/bin/vxu-container-runtime"
        }
    }
})");
}

// The values are picked to break in a careless round trip: 18446744073709551615 is the largest
// unsigned 64-bit number and would not fit a signed integer or stay exact in a double. Null and
// the empty object must not be dropped, and <, > and & are escaped while é stays as it is.
TEST_F(EngineDockerTest, MembersNotUsedSurviveSortedWithTheirValues) {
  auto config = load(R"({"log-driver": "journald", "data-root": "/srv/docker",
    "default-ulimits": {"nofile": {"Name": "nofile", "Soft": 65536, "Hard": 1048576}},
    "max-size": 18446744073709551615, "ratio": 0.25, "labels": ["a=<b>", "c&d", "é"],
    "empty": {}, "none": null, "runtimes": {"crun": {"path": "/usr/bin/crun", "runtimeArgs": ["--debug"]}}})");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->AddRuntime("zmr", "vxu-container-runtime", false, {}));
  EXPECT_EQ(saved(*config), R"({
    "data-root": "/srv/docker",
    "default-ulimits": {
        "nofile": {
            "Hard": 1048576,
            "Name": "nofile",
            "Soft": 65536
        }
    },
    "empty": {},
    "labels": [
        "a=\u003cb\u003e",
        "c\u0026d",
        "é"
    ],
    "log-driver": "journald",
    "max-size": 18446744073709551615,
    "none": null,
    "ratio": 0.25,
    "runtimes": {
        "crun": {
            "path": "/usr/bin/crun",
            "runtimeArgs": [
                "--debug"
            ]
        },
        "zmr": {
            "args": [],
            "path": "vxu-container-runtime"
        }
    }
})");
}

// Neither the old "--debug" argument nor "extra" survives, and the option passed in is ignored.
TEST_F(EngineDockerTest, AddingAnExistingRuntimeReplacesItWhole) {
  auto config =
      load(R"({"runtimes": {"zmr": {"path": "/old", "args": ["--debug"], "extra": true}}})");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->AddRuntime("zmr", "/new", false, {nlohmann::json{{"ignored", 1}}}));
  EXPECT_EQ(config->Members()["runtimes"],
            nlohmann::json::parse(R"({"zmr": {"path": "/new", "args": []}})"));
  EXPECT_EQ(config->DefaultRuntime(), "");
}

// Removing "other" leaves the default alone; removing zmr turns it into "runc", which needs no
// entry of its own. The "runtimes" member disappears with its last runtime, and a further removal
// succeeds without it.
TEST_F(EngineDockerTest, RemovingRuntimes) {
  auto config = load(R"({"default-runtime": "zmr",
    "runtimes": {"zmr": {"path": "/z", "args": []}, "other": {"path": "/o", "args": []}}})");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->RemoveRuntime("other"));
  EXPECT_EQ(config->DefaultRuntime(), "zmr");
  ASSERT_TRUE(config->RemoveRuntime("zmr"));
  EXPECT_EQ(config->DefaultRuntime(), "runc");
  EXPECT_EQ(saved(*config), "{\n    \"default-runtime\": \"runc\"\n}");
  ASSERT_TRUE(config->RemoveRuntime("absent"));
}

// The new object takes the place of the old one, so buildkit is gone and not merged with cdi.
TEST_F(EngineDockerTest, SetReplacesATopLevelMember) {
  auto config = load(R"({"features": {"buildkit": true}})");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->Set("features", {{"cdi", true}}));
  EXPECT_EQ(saved(*config), "{\n    \"features\": {\n        \"cdi\": true\n    }\n}");
}

// An empty path means standard output when saving. The count of 2 covers the JSON "{}" and not the
// line end printed after it.
TEST_F(EngineDockerTest, SavingToNoPathPrintsTheJson) {
  auto config = open("");
  ASSERT_TRUE(config);
  ::testing::internal::CaptureStdout();
  auto written = config->Save("");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{}\n");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 2);
  EXPECT_TRUE(log_->Entries().empty());
}

// An existing but empty file is an error, unlike a missing one. In the second case the text ends
// after six characters, so the parser reports column 7.
TEST_F(EngineDockerTest, FilesThatCannotBeLoaded) {
  struct Case {
    const char* content;
    const char* error;
  };
  for (const auto& [content, error] : std::initializer_list<Case>{
           {"", "parse error at line 1, column 1"},
           {"{\"a\": ", "parse error at line 1, column 7"},
           {"[\"runtimes\"]", "JSON array is not an object"},
           {"null", "JSON null is not an object"},
       }) {
    auto config = tryLoad(content);
    ASSERT_FALSE(config) << content;
    EXPECT_THAT(config.error().Text(), ::testing::StartsWith(error));
  }
  auto directory = tryOpen(dir_.Root());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().Text(), "config file is a directory");
}

// AddRuntime fails before it reaches the default, although true was passed. RemoveRuntime succeeds
// without touching anything: the default 7 is no string and so matches no name, and the array is
// not searched for "zmr".
TEST_F(EngineDockerTest, MembersOfTheWrongTypeAreNeverTakenApart) {
  auto config = load(R"({"runtimes": ["zmr"], "default-runtime": 7})");
  ASSERT_TRUE(config);
  auto added = config->AddRuntime("zmr", "/z", true, {});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().Text(), "\"runtimes\" is a JSON array, not an object");
  EXPECT_EQ(config->DefaultRuntime(), "");
  ASSERT_TRUE(config->RemoveRuntime("zmr"));
  EXPECT_EQ(config->Members(),
            nlohmann::json::parse(R"({"runtimes": ["zmr"], "default-runtime": 7})"));
}

}  // namespace
}  // namespace vxu::engine::docker
