/*
 * Runs the list command on specification files written to a temporary tree, with a recorder as the
 * logger and a string stream as the output. The cases compare both channels: names or JSON on the
 * stream, the count and the file warnings on the log. Broken YAML and a missing directory cover
 * the input that yields no devices.
 */
#include "cmd/vxu-ctk/cdi/list/list.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"
#include "pkg/cdi/writer.h"

namespace vxu::ctk::cdi::list {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds a small specification with one device per name, in the order given, so that sorting is
// left to the code under test.
vxu::cdi::Spec specOf(const std::string& kind, const std::vector<std::string>& names) {
  vxu::cdi::Spec spec{.cdiVersion = "0.5.0", .kind = kind};
  for (const auto& name : names) {
    // Each device gets an edit of its own: "0" has the node /dev/dri/card0.
    spec.devices.push_back(
        {.name = name, .containerEdits = {.deviceNodes = {{.path = "/dev/dri/card" + name}}}});
  }
  return spec;
}

// Five names are written, so the integer division 5 / 2 gives the 2 expected in the log.
TEST(List, PrintsTheSortedNamesAndLogsHalfTheirCount) {
  testsupport::TempTree tree;
  ASSERT_TRUE(vxu::cdi::WriteSpecFile(specOf("qo.com/kpx", {"1", "0", "all"}),
                                      tree.Path("etc/qo.com-kpx.yaml")));
  ASSERT_TRUE(
      vxu::cdi::WriteSpecFile(specOf("other.com/x", {"a", "b"}), tree.Path("run/other.json")));
  // The bracket is never closed, so the YAML does not parse; the devices of the other files must
  // still be listed.
  tree.WriteFile("run/broken.yaml", "cdiVersion: 0.5.0\nkind: [\n");

  auto logger = std::make_shared<logger::Recorder>();
  std::ostringstream out;
  // The trailing slash and the ".." check that paths are cleaned: the warning below must name
  // run/broken.yaml directly.
  ASSERT_TRUE(list::Run(logger, {tree.Path("etc") + "/", tree.Path("run/../run")}, out));
  // Byte order over full names: other.com comes first although its directory is given second, and
  // digits come before "all".
  EXPECT_EQ(out.str(),
            "other.com/x=a\nother.com/x=b\nqo.com/kpx=0\nqo.com/kpx=1\nqo.com/kpx=all\n");
  EXPECT_THAT(logger->Messages(logger::Level::Info), ElementsAre("Found 2 CDI devices"));
  const auto warnings = logger->Messages(logger::Level::Warn);
  // The heading and one line for the one broken file.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "The following registry errors were reported:");
  EXPECT_THAT(warnings[1], testing::StartsWith(tree.Path("run/broken.yaml") + ": ["));
}

TEST(List, JsonNamesEachDeviceWithItsFileAndEveryFileError) {
  testsupport::TempTree tree;
  ASSERT_TRUE(
      vxu::cdi::WriteSpecFile(specOf("qo.com/kpx", {"1", "0"}), tree.Path("etc/qo.com-kpx.yaml")));
  tree.WriteFile("etc/broken.yaml", "cdiVersion: 0.5.0\nkind: [\n");

  auto logger = std::make_shared<logger::Recorder>();
  std::ostringstream out;
  ASSERT_TRUE(list::Run(logger, {tree.Path("etc")}, out, Format::Json));
  const auto listed = nlohmann::json::parse(out.str());
  const std::string spec = tree.Path("etc/qo.com-kpx.yaml");
  // Comparing parsed values leaves key order and spacing out of the test. The doubled braces are
  // fmt's escape for single ones, and {0} puts the same path in both entries.
  EXPECT_EQ(listed["devices"], nlohmann::json::parse(fmt::format(
                                   R"([{{"name":"qo.com/kpx=0","kind":"qo.com/kpx","device":"0",
                                         "spec":"{0}"}},
                                       {{"name":"qo.com/kpx=1","kind":"qo.com/kpx","device":"1",
                                         "spec":"{0}"}}])",
                                   spec)));
  ASSERT_EQ(listed["errors"].size(), 1u);
  EXPECT_EQ(listed["errors"][0]["spec"], tree.Path("etc/broken.yaml"));
  EXPECT_THAT(listed["errors"][0]["error"].get<std::string>(), Not(testing::IsEmpty()));

  // With nothing found both keys are still there, each with an empty array.
  std::ostringstream empty;
  ASSERT_TRUE(list::Run(logger, {tree.Path("missing")}, empty, Format::Json));
  EXPECT_EQ(nlohmann::json::parse(empty.str()),
            nlohmann::json::parse(R"({"devices":[],"errors":[]})"));
}

// A directory that does not exist counts as empty: the run succeeds, with no output and no
// warning.
TEST(List, NoSpecificationsNoNames) {
  testsupport::TempTree tree;
  auto logger = std::make_shared<logger::Recorder>();
  std::ostringstream out;
  ASSERT_TRUE(list::Run(logger, {tree.Path("missing")}, out));
  EXPECT_EQ(out.str(), "");
  EXPECT_THAT(logger->Messages(logger::Level::Info), ElementsAre("Found 0 CDI devices"));
  EXPECT_TRUE(logger->Messages(logger::Level::Warn).empty());
}

}  // namespace
}  // namespace vxu::ctk::cdi::list
