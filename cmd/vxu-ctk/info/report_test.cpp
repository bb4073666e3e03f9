/*
 * Pins the exact text and JSON renderings of a report, and the rule that picks its overall status.
 */
#include "cmd/vxu-ctk/info/report.h"

#include <gtest/gtest.h>

namespace vxu::ctk::info {
namespace {

// One check of each status shows the padding and the two ways to treat an empty fix: the text
// leaves it out, the JSON keeps the key. Comparing the whole JSON string pins the order of the
// keys too.
TEST(Report, OneLinePerCheckWithTheFixOfThoseNotOk) {
  const std::vector<Check> checks = {
      Ok("driver", "qovxu is loaded"),
      Warn("cdi.present", "no specification", "systemctl start vxu-cdi-refresh.service"),
      Failed("qo-smi", "not found", "install it"),
  };
  EXPECT_EQ(FormatText(checks),
            "ok    driver: qovxu is loaded\n"
            "warn  cdi.present: no specification; fix: systemctl start vxu-cdi-refresh.service\n"
            "fail  qo-smi: not found; fix: install it\n");
  EXPECT_EQ(ToJson(checks).dump(),
            R"({"status":"fail","checks":[)"
            R"({"name":"driver","status":"ok","message":"qovxu is loaded","fix":""},)"
            R"({"name":"cdi.present","status":"warn","message":"no specification",)"
            R"("fix":"systemctl start vxu-cdi-refresh.service"},)"
            R"({"name":"qo-smi","status":"fail","message":"not found","fix":"install it"}]})");
}

TEST(Report, TheWorstStatusIsTheWhole) {
  EXPECT_EQ(Worst({}), Status::Ok);
  EXPECT_EQ(Worst({Ok("a", ""), Warn("b", "", "")}), Status::Warn);
  // The failure comes first, so this also shows that a milder status after it does not lower the
  // result.
  EXPECT_EQ(Worst({Failed("a", "", ""), Warn("b", "", "")}), Status::Fail);
}

}  // namespace
}  // namespace vxu::ctk::info
