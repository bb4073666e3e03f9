#include "cmd/vxu-device-plugin/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vxu::deviceplugin {
namespace {

using ::testing::HasSubstr;

TEST(ResolveOptions, FlagsOverTheFileOverTheDefaults) {
  auto config = config::GetDefault();
  config.VXUDevicePluginConfig.Replicas = 3;
  config.VXUDevicePluginConfig.Strategy = "cdi-cri";
  config.ZMRContainerRuntimeConfig.Modes.CDI.DefaultKind = "x.io/kpx";

  auto options = ResolveOptions(config, Flags{});
  ASSERT_TRUE(options) << options.error().Text();
  EXPECT_EQ(options->resourceName, "qo.com/vxu");
  EXPECT_EQ(options->pluginDir, "/var/lib/kubelet/device-plugins");
  EXPECT_EQ(options->replicas, 3);
  EXPECT_EQ(options->allocation.strategy, Strategy::CdiCri);
  EXPECT_EQ(options->allocation.cdiKind, "x.io/kpx");
  EXPECT_EQ(options->allocation.annotationPrefix, "cdi.k8s.io/");

  options = ResolveOptions(config, Flags{.resourceName = "example.com/accel",
                                         .pluginDir = "/tmp/dp",
                                         .replicas = 1,
                                         .strategy = "envvar"});
  ASSERT_TRUE(options) << options.error().Text();
  EXPECT_EQ(options->resourceName, "example.com/accel");
  EXPECT_EQ(options->pluginDir, "/tmp/dp");
  EXPECT_EQ(options->replicas, 1);
  EXPECT_EQ(options->allocation.strategy, Strategy::Envvar);
}

TEST(ResolveOptions, WrongSettingsAreNamed) {
  struct Case {
    Flags flags;
    std::string message;
  };
  for (const auto& c : {
           Case{{.resourceName = "vxu"},
                R"(resource name "vxu" is not of the form <domain>/<name>)"},
           Case{{.resourceName = "qo.com/vxu/x"}, "is not of the form"},
           Case{{.resourceName = "qo.com/-vxu"}, "is not of the form"},
           Case{{.resourceName = "qo.com/v u"}, "is not of the form"},
           Case{{.pluginDir = ""}, "the device-plugin directory is empty"},
           Case{{.replicas = 0}, "replicas must be from 1 to 64, not 0"},
           Case{{.strategy = "env"}, R"(unknown allocation strategy "env")"},
       }) {
    auto options = ResolveOptions(config::GetDefault(), c.flags);
    ASSERT_FALSE(options) << c.message;
    EXPECT_THAT(options.error().Text(), HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace vxu::deviceplugin
