/*
 * Tests flag validation and the adding of tracker hooks. The flag tests start from valid options,
 * change a few fields and look at the resulting options, the error text or the warnings that the
 * recorder kept. The hook test passes in a handmade tracker enumeration, so the expected indices
 * follow from positions in that list, and compares the complete hooks of each device in order.
 */
#include "cmd/vxu-ctk/cdi/generate/generate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/logger/recorder.h"

namespace vxu::ctk::cdi::generate {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Options leaves the vendor empty, since AddCommand normally fills it in; without one here the
// checks would have no valid starting point. The hook path is absolute and is expected to come
// back unchanged.
Options defaults() {
  Options opts;
  opts.vendor = "qo.com";
  opts.zmrCDIHookPath = "/usr/bin/vxu-cdi-hook";
  return opts;
}

TEST(ValidateFlags, NormalisesFormatAndMode) {
  auto logger = std::make_shared<logger::Recorder>();
  Options opts = defaults();
  opts.format = "JSON";
  opts.mode = "SMI";
  ASSERT_TRUE(ValidateFlags(logger, opts));
  EXPECT_EQ(opts.format, "json");
  EXPECT_EQ(opts.mode, "smi");
  EXPECT_EQ(opts.zmrCDIHookPath, "/usr/bin/vxu-cdi-hook");
}

TEST(ValidateFlags, RejectsWhatCannotBeGenerated) {
  struct Case {
    // Each case spoils one field of otherwise valid options, so the error can only come from that
    // field.
    std::function<void(Options&)> change;
    std::string error;
  };
  for (const auto& [change, error] : std::vector<Case>{
           {[](Options& o) { o.format = "xml"; }, "invalid output format: xml"},
           {[](Options& o) { o.mode = "csv"; }, "invalid discovery mode: csv"},
           {[](Options& o) {
              // The valid "index" comes first to show that the check goes on past the first
              // strategy, and "Index" shows that case matters here, unlike for format and mode.
              o.deviceNameStrategies = {"index", "Index"};
            },
            "invalid device name strategy: Index"},
           {[](Options& o) { o.vendor = "-qo.com"; }, "invalid CDI vendor name: "},
           {[](Options& o) { o.class_ = "kpx."; }, "invalid CDI class name: "},
       }) {
    Options opts = defaults();
    change(opts);
    const auto checked = ValidateFlags(std::make_shared<logger::Recorder>(), opts);
    ASSERT_FALSE(checked) << error;
    // Only the start is compared, because the vendor and class cases leave out the reason that the
    // name checks append.
    EXPECT_THAT(checked.error().Text(), testing::StartsWith(error));
  }
}

TEST(ValidateFlags, FormatFollowsTheOutputFileUnlessGiven) {
  struct Case {
    std::string output;
    std::string format;
    bool given;
    std::string want;
    bool warned;
  };
  // The rows cover an inferred format replacing the default, upper-case and .yml extensions, an
  // explicit format that disagrees or agrees, a dot only in the directory, an unknown extension
  // and no output. "qo.txt" starts from json to show that the format is left alone and not reset
  // to yaml.
  for (const auto& [output, format, given, want, warned] : std::vector<Case>{
           {"/etc/cdi/qo.json", "yaml", false, "json", false},
           {"/etc/cdi/qo.JSON", "yaml", false, "json", false},
           {"out/spec.yml", "json", false, "yaml", false},
           {"/etc/cdi/qo.json", "yaml", true, "yaml", true},
           {"/etc/cdi/qo.json", "json", true, "json", false},
           {"/etc/cdi.json/qo", "yaml", false, "yaml", false},
           {"qo.txt", "json", false, "json", false},
           {"", "yaml", false, "yaml", false},
       }) {
    auto logger = std::make_shared<logger::Recorder>();
    Options opts = defaults();
    opts.output = output;
    opts.format = format;
    opts.formatGiven = given;
    ASSERT_TRUE(ValidateFlags(logger, opts)) << output;
    EXPECT_EQ(opts.format, want) << output;
    const auto warnings = logger->Messages(logger::Level::Warn);
    if (warned) {
      // The text is fixed to yaml against json, which fits the single row that expects a warning;
      // a further such row with other formats would need its own text.
      EXPECT_THAT(warnings, Contains("Requested output format \"yaml\" does not match format "
                                     "implied by output file name: \"json\""));
    } else {
      EXPECT_THAT(warnings, IsEmpty()) << output;
    }
  }
}

TEST(AddTrackerHooks, EachDeviceReservesTheTrackerDeviceOwningItsNodes) {
  // Tracker device 1 is the partition whose nodes the second PCI device brings.
  const std::vector<qovxu::DeviceInfo> vxus = {
      {.DrmDevices = {"/dev/dri/card0", "/dev/dri/renderD128"}},
      {.DrmDevices = {"/dev/dri/card2", "/dev/dri/renderD130"}},
      {.DrmDevices = {"/dev/dri/card3", "/dev/dri/renderD131"}},
  };
  // Every device starts with a hook of its own, so the test can show that existing hooks stay and
  // come first.
  const auto withNodes = [](std::string name, std::vector<std::string> nodes) {
    vxu::cdi::Device device{.name = std::move(name)};
    for (auto& node : nodes)
      device.containerEdits.deviceNodes.push_back({.path = std::move(node)});
    device.containerEdits.hooks.push_back({.hookName = "createContainer", .path = "/bin/x"});
    return device;
  };
  // The last device injects a node that no tracker device lists, which is the case that must warn
  // and add nothing.
  std::vector<vxu::cdi::Device> devices = {
      withNodes("0", {"/dev/dri/card0", "/dev/dri/renderD128"}),
      withNodes("kpx-0x1001", {"/dev/dri/card2", "/dev/dri/renderD130"}),
      withNodes("9", {"/dev/dri/card9"}),
  };
  auto logger = std::make_shared<logger::Recorder>();
  AddTrackerHooks(logger, devices, vxus, "/usr/bin/vxu-ctk");

  // Flattens each hook to its name, path and arguments, so that whole lists can be compared and a
  // failure prints readably.
  const auto hooksOf = [](const vxu::cdi::Device& device) {
    std::vector<std::vector<std::string>> hooks;
    for (const auto& hook : device.containerEdits.hooks) {
      hooks.push_back({hook.hookName, hook.path});
      hooks.back().insert(hooks.back().end(), hook.args.begin(), hook.args.end());
    }
    return hooks;
  };
  const std::vector<std::string> own = {"createContainer", "/bin/x"};
  const std::vector<std::string> release = {"poststop", "/usr/bin/vxu-ctk", "vxu-ctk", "hook",
                                            "release-vxus"};
  // "vxu-ctk" follows the path because a hook's arguments begin with the program's own name, as
  // argv[0].
  const auto reserve = [](std::string index) {
    return std::vector<std::string>{"createRuntime", "/usr/bin/vxu-ctk", "vxu-ctk",
                                    "hook",          "reserve-vxus",     "--vxu",
                                    std::move(index)};
  };
  EXPECT_EQ(hooksOf(devices[0]), (std::vector{own, reserve("0"), release}));
  EXPECT_EQ(hooksOf(devices[1]), (std::vector{own, reserve("1"), release}));
  // Only the original hook is left: an unmatched device gets neither the reserving nor the
  // releasing hook.
  EXPECT_EQ(hooksOf(devices[2]), (std::vector<std::vector<std::string>>{own}));
  EXPECT_THAT(logger->Messages(logger::Level::Warn),
              Contains("Device 9 has no VXU index; the tracker does not reserve it"));
}

}  // namespace
}  // namespace vxu::ctk::cdi::generate
