/*
 * Runs CdiChecks on specification files written to a temporary tree, with a fixed text in place of
 * the generator's output. Three situations are covered: one sound file, a broken file beside two
 * that repeat each other's devices, and no file at all. Checks are picked out by name, so most
 * assertions do not depend on their order.
 */
#include "cmd/vxu-ctk/info/cdi_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/testsupport/temp_tree.h"

namespace vxu::ctk::info {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view spec01 = R"(cdiVersion: 0.5.0
kind: qo.com/kpx
devices:
  - name: "0"
    containerEdits:
      deviceNodes:
        - path: /dev/dri/card0
  - name: "1"
    containerEdits:
      deviceNodes:
        - path: /dev/dri/card1
)";

const Check& named(const std::vector<Check>& checks, std::string_view name) {
  for (const auto& check : checks) {
    if (check.name == name)
      return check;
  }
  // Static because a reference to it is returned. Its Fail status and odd name make a missing
  // check show up in the assertions.
  static const Check none{"none", Status::Fail, "no such check", ""};
  return none;
}

// etc/cdi comes first and so has the lower priority. cdiMode keeps its default, false.
CdiSetup setupIn(const testsupport::TempTree& tree, std::string generated) {
  return {
      .specDirs = {tree.Path("etc/cdi"), tree.Path("run/cdi")},
      .kind = "qo.com/kpx",
      .generated = [generated](const std::string&) -> Result<std::string> { return generated; }};
}

TEST(CdiChecks, ASoundSpecificationPassesEveryCheck) {
  testsupport::TempTree tree;
  tree.WriteFile("run/cdi/qo.yaml", spec01);
  const auto checks = CdiChecks(setupIn(tree, std::string(spec01)));
  // One file gives one "cdi.current" check; with valid, present and duplicates that makes four.
  ASSERT_EQ(checks.size(), 4u);
  for (const auto& check : checks)
    EXPECT_EQ(check.status, Status::Ok) << check.name << ": " << check.message;
  EXPECT_THAT(named(checks, "cdi.present").message, HasSubstr(tree.Path("run/cdi/qo.yaml")));
}

TEST(CdiChecks, NamesTheBrokenFileTheStaleOneAndTheDevicesNamedTwice) {
  testsupport::TempTree tree;
  tree.WriteFile("etc/cdi/qo.yaml", spec01);
  // The unclosed bracket makes this invalid YAML, so the file adds an error but no devices, and
  // the stale count below stays at two.
  tree.WriteFile("etc/cdi/broken.yaml", "cdiVersion: 0.5.0\nkind: [\n");
  tree.WriteFile("run/cdi/qo.yaml", spec01);
  const auto checks = CdiChecks(setupIn(tree, "something else\n"));

  const auto& valid = named(checks, "cdi.valid");
  EXPECT_EQ(valid.status, Status::Fail);
  EXPECT_THAT(valid.message, HasSubstr(tree.Path("etc/cdi/broken.yaml")));

  const auto& twice = named(checks, "cdi.duplicates");
  EXPECT_EQ(twice.status, Status::Fail);
  EXPECT_THAT(twice.message, HasSubstr("qo.com/kpx=0"));
  EXPECT_THAT(twice.message, HasSubstr("qo.com/kpx=1"));
  // run/cdi is listed last and wins, so the copy in etc/cdi is the one to remove.
  EXPECT_EQ(twice.fix,
            "keep one specification of the devices: remove " + tree.Path("etc/cdi/qo.yaml"));

  // Both files are compared with what generate writes now.
  int stale = 0;
  for (const auto& check : checks) {
    if (check.name == "cdi.current") {
      EXPECT_EQ(check.status, Status::Warn);
      EXPECT_THAT(check.fix, HasSubstr("vxu-ctk cdi generate --output="));
      ++stale;
    }
  }
  EXPECT_EQ(stale, 2);
}

TEST(CdiChecks, NoSpecificationWarnsInLegacyModeAndFailsInCdiMode) {
  testsupport::TempTree tree;
  auto setup = setupIn(tree, "");
  EXPECT_EQ(named(CdiChecks(setup), "cdi.present").status, Status::Warn);
  setup.cdiMode = true;
  // Kept in a variable because `named` returns a reference into the vector, and `present` is used
  // after this statement.
  const auto checks = CdiChecks(setup);
  const auto& present = named(checks, "cdi.present");
  EXPECT_EQ(present.status, Status::Fail);
  EXPECT_EQ(present.fix, "systemctl start vxu-cdi-refresh.service");
}

}  // namespace
}  // namespace vxu::ctk::info
