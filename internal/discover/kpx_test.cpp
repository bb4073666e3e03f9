#include "internal/discover/kpx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::discover {
namespace {

std::vector<Hook> hooksOf(const std::optional<std::string>& releaseContainerID) {
  auto logger = std::make_shared<logger::Recorder>();
  const auto driver = lookup::root::New({.logger = logger});
  const auto common =
      NewCommonKPXDiscoverer(logger, "/usr/bin/vxu-ctk", *driver, true, releaseContainerID);
  return common->Hooks().value();
}

// Keeps the comparison independent of the machine: the createContainer link hook is present only
// where the host has /usr/local/tarvex.
std::vector<Hook> poststopHooks(const std::vector<Hook>& hooks) {
  std::vector<Hook> poststop;
  std::ranges::copy_if(hooks, std::back_inserter(poststop),
                       [](const Hook& hook) { return hook.Lifecycle == "poststop"; });
  return poststop;
}

TEST(CommonKPXDiscoverer, ReleaseHookOnlyForAContainerWithReservations) {
  const Hook release{"poststop", "/usr/bin/vxu-ctk", {"vxu-ctk", "vxu-tracker", "release", "c1"}};
  EXPECT_EQ(poststopHooks(hooksOf("c1")), std::vector<Hook>{release});
  EXPECT_TRUE(poststopHooks(hooksOf(std::nullopt)).empty());
}

// The edits and the by-path hook both ask for the nodes: they are searched and logged once.
TEST(DRMNodesDiscoverer, SelectedNodesFoundOnceHoweverOftenAsked) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "making device nodes needs root";
  testsupport::TempTree tree;
  tree.MakeDir("dev/dri");
  // The nodes can share one device number, as the search goes by name and file type. card0 is the
  // node that the selection leaves out.
  for (const char* node : {"dev/dri/card0", "dev/dri/card1", "dev/dri/renderD129"})
    ASSERT_EQ(::mknod(tree.Path(node).c_str(), S_IFCHR | 0666, ::makedev(226, 1)), 0);
  auto logger = std::make_shared<logger::Recorder>();
  const auto nodes =
      NewDRMNodesDiscoverer(logger, {"/dev/dri/card1", "/dev/dri/renderD129"}, tree.Root());
  // Host paths include the temporary root and container paths do not. The card comes first because
  // its pattern is searched first.
  const std::vector<Device> want{{tree.Path("dev/dri/card1"), "/dev/dri/card1"},
                                 {tree.Path("dev/dri/renderD129"), "/dev/dri/renderD129"}};
  EXPECT_EQ(nodes->Devices().value(), want);
  // Taken between the two queries: equal logs afterwards prove that the second query wrote no Info
  // line.
  const auto logged = logger->Messages(logger::Level::Info);
  EXPECT_EQ(nodes->Devices().value(), want);
  EXPECT_EQ(logger->Messages(logger::Level::Info), logged);
  EXPECT_EQ(std::ranges::count(
                logged, "Skipping device {" + tree.Path("dev/dri/card0") + " /dev/dri/card0}"),
            1);
}

}  // namespace
}  // namespace vxu::discover
