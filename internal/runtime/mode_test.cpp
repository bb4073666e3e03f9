/*
 * Checks the decision through both the returned mode and the recorded messages, and the modifier
 * names including their order.
 */
#include "internal/runtime/mode.h"

#include <gtest/gtest.h>

#include "internal/logger/recorder.h"

namespace vxu::runtime {
namespace {

std::string resolve(const std::string& mode, const std::vector<std::string>& env,
                    logger::Recorder& log) {
  const auto image = config::image::New({.env = env});
  EXPECT_TRUE(image);
  // The recorder belongs to the calling test, so the shared pointer gets a deleter that does
  // nothing; the default one would delete a local object.
  return ResolveAutoMode(std::shared_ptr<const logger::Logger>(&log, [](auto*) {}), mode, *image);
}

TEST(ResolveAutoMode, AutoFollowsTheRequestOtherModesStay) {
  logger::Recorder log;
  EXPECT_EQ(resolve("auto", {"VXU_VISIBLE_DEVICES=qo.com/kpx=1"}, log), "cdi");
  EXPECT_EQ(resolve("auto", {"VXU_VISIBLE_DEVICES=0"}, log), "legacy");
  // One plain index is enough: "qo.com/kpx=1" is qualified but "0" is not, so the whole request
  // becomes legacy.
  EXPECT_EQ(resolve("auto", {"VXU_VISIBLE_DEVICES=qo.com/kpx=1,0"}, log), "legacy");
  // Requesting no device does not count as all devices being qualified.
  EXPECT_EQ(resolve("auto", {}, log), "legacy");
  EXPECT_EQ(resolve("Legacy", {"VXU_VISIBLE_DEVICES=qo.com/kpx=1"}, log), "Legacy");
  EXPECT_EQ(
      log.Messages(logger::Level::Info),
      (std::vector<std::string>{"Auto-detected mode as 'cdi'", "Auto-detected mode as 'legacy'",
                                "Auto-detected mode as 'legacy'", "Auto-detected mode as 'legacy'",
                                "Using requested mode 'Legacy'"}));
}

TEST(SupportedModifierTypes, CdiHasOnlyTheModeModifier) {
  EXPECT_EQ(SupportedModifierTypes("cdi"), std::vector<std::string>{"mode"});
  EXPECT_EQ(SupportedModifierTypes("legacy"),
            (std::vector<std::string>{"feature-gated", "graphics", "mode"}));
}

}  // namespace
}  // namespace vxu::runtime
