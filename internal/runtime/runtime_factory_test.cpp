/*
 * Drives NewZMRContainerRuntime with parsed command lines against a temporary tree that holds a
 * fake low-level runtime and a bundle. The tests tell the outcome by the concrete type of the
 * returned runtime or by the error text, whose prefixes show which stage failed. Together they fix
 * the order of the stages: low-level runtime, bundle option, specification, container request,
 * mode.
 */
#include "internal/runtime/runtime_factory.h"

#include <gtest/gtest.h>

#include "internal/logger/recorder.h"
#include "internal/oci/runtime_modifier.h"
#include "internal/oci/runtime_path.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::runtime {
namespace {

using testsupport::TempTree;

class RuntimeFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first candidate does not exist, so finding runc also shows that the search goes on past
    // an absent one.
    cfg.ZMRContainerRuntimeConfig.Runtimes = {tree.Path("missing-runc"), runc};
    // Broken on purpose: a create that loads the specification fails until the test rewrites this
    // file.
    tree.WriteFile("bundle/config.json", "{broken");
  }
  TempTree tree;
  // Members are initialised in declaration order, so the tree has to stay above the paths made in
  // it.
  const std::string runc = tree.WriteFile("bin/runc", "x", 0755);
  const std::string bundle = tree.MakeDir("bundle");
  // Not const, as a create writes the resolved mode back: after one that got that far, "auto" is
  // gone for later calls in the same test.
  config::Config cfg = config::GetDefault();
  std::shared_ptr<logger::Recorder> log = std::make_shared<logger::Recorder>();
  std::shared_ptr<const lookup::root::Driver> driver = lookup::root::New();
};

TEST_F(RuntimeFactory, NonCreateCommandsGetTheLowLevelRuntimeWithoutReadingTheBundle) {
  // A delete also drops the container's record of exec groups, yet still gets the plain low-level
  // runtime. An exec is left out because it can get a wrapper instead.
  for (const char* command : {"start", "state", "kill", "delete"}) {
    const auto runtime = NewZMRContainerRuntime(
        log, cfg,
        oci::ParseShimCommand({"vxu-container-runtime", command, "--bundle", bundle, "c1"}),
        driver);
    ASSERT_TRUE(runtime) << command << ": " << runtime.error().Text();
    // Tested as a pointer first, since the reference cast below throws on a wrong type.
    ASSERT_NE(dynamic_cast<const oci::PathRuntime*>(runtime->get()), nullptr) << command;
    EXPECT_EQ(dynamic_cast<const oci::PathRuntime&>(**runtime).Path(), runc);
  }
  EXPECT_TRUE(log->Has(logger::Level::Debug, "Skipping modifier for non-create subcommand"));
  EXPECT_FALSE(log->Has(logger::Level::Info,
                        fmt::format("Using OCI specification file path: {}/config.json", bundle)));
}

TEST_F(RuntimeFactory, CreateReadsTheSpecificationFirst) {
  const auto broken = NewZMRContainerRuntime(
      log, cfg,
      oci::ParseShimCommand({"vxu-container-runtime", "create", "--bundle", bundle, "c1"}), driver);
  ASSERT_FALSE(broken);
  // Only the beginning is compared; what follows comes from the failed read itself.
  EXPECT_TRUE(broken.error().Text().starts_with(
      "failed to construct OCI spec modifier: failed to load OCI spec: error loading OCI "
      "specification from file: "))
      << broken.error().Text();

  // Neither a process nor an environment is needed for a create to get its modifying runtime.
  tree.WriteFile("bundle/config.json", R"({"ociVersion":"1.2.1"})");
  const auto runtime = NewZMRContainerRuntime(
      log, cfg,
      oci::ParseShimCommand({"vxu-container-runtime", "create", "--bundle", bundle, "c1"}), driver);
  ASSERT_TRUE(runtime);
  EXPECT_NE(dynamic_cast<const oci::ModifyingRuntime*>(runtime->get()), nullptr);
}

TEST_F(RuntimeFactory, BadBundleFlagAndMissingRuntimeFail) {
  const auto flag = NewZMRContainerRuntime(
      log, cfg, oci::ParseShimCommand({"vxu-container-runtime", "create", "--bundle"}), driver);
  ASSERT_FALSE(flag);
  EXPECT_EQ(flag.error().Text(),
            "error constructing OCI specification: error getting bundle directory: error getting "
            "bundle dir from args: bundle option requires an argument");

  // The low-level runtime is looked up before the command is told apart, so even a state fails
  // here.
  cfg.ZMRContainerRuntimeConfig.Runtimes = {tree.Path("missing-runc")};
  const auto none = NewZMRContainerRuntime(
      log, cfg, oci::ParseShimCommand({"vxu-container-runtime", "state", "c1"}), driver);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(),
            fmt::format("error constructing low-level runtime: error locating runtime: no runtime "
                        "binary found from candidate list: [{}]",
                        tree.Path("missing-runc")));
}

TEST_F(RuntimeFactory, ModeIsMatchedExactlyAndAMalformedEnvironmentFailsFirst) {
  tree.WriteFile("bundle/config.json", R"({"ociVersion":"1.2.1"})");
  // Not "auto", so ResolveAutoMode returns it unchanged, and newModeModifier compares with case:
  // "Legacy" is not "legacy".
  cfg.ZMRContainerRuntimeConfig.Mode = "Legacy";
  const auto invalid = NewZMRContainerRuntime(
      log, cfg,
      oci::ParseShimCommand({"vxu-container-runtime", "create", "--bundle", bundle, "c1"}), driver);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().Text(),
            "failed to construct OCI spec modifier: invalid runtime mode: Legacy");

  cfg.ZMRContainerRuntimeConfig.Mode = "legacy";
  // The entry has no "=", and the container request is built from the environment before the mode
  // is looked at.
  tree.WriteFile("bundle/config.json", R"({"process":{"env":["VXU_VISIBLE_DEVICES"]}})");
  const auto malformed = NewZMRContainerRuntime(
      log, cfg,
      oci::ParseShimCommand({"vxu-container-runtime", "create", "--bundle", bundle, "c1"}), driver);
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().Text().find("invalid environment variables"), std::string::npos)
      << malformed.error().Text();
}

}  // namespace
}  // namespace vxu::runtime
