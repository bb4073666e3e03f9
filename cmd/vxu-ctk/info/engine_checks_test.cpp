/*
 * Runs EngineChecks on files written to disk and compares the status and a part of the message.
 * The first test is a table in which each row is one engine file; together the rows reach each
 * outcome of the check except "not installed", which the second test covers. An executable script
 * stands in for the runtime program, and its path is put into the row's text at run time.
 */
#include "cmd/vxu-ctk/info/engine_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/logger/recorder.h"
#include "internal/testsupport/temp_tree.h"

namespace vxu::ctk::info {
namespace {

using ::testing::HasSubstr;

// The title is printed when a row fails. inMessage is only a substring, because the full message
// holds the path of a temporary file.
struct Case {
  std::string title;
  std::string engine;
  std::string content;  // with @SHIM@ for an executable's path
  Status want;
  std::string inMessage;
};

TEST(EngineChecks, EachFileAsTheEngineReadsIt) {
  // The two rows with CRI off under version 2 differ only in the handler: with it the check fails,
  // without it the check warns. The version 3 rows repeat the cases under the plugin's newer name,
  // "io.containerd.cri.v1.runtime".
  const std::vector<Case> cases = {
      {"docker names the runtime", "docker",
       R"({"runtimes": {"zmr": {"path": "@SHIM@"}}, "default-runtime": "runc"})", Status::Ok,
       "default runtime: runc"},
      {"docker without it", "docker", R"({"runtimes": {}})", Status::Warn,
       "does not name the runtime zmr"},
      {"docker's program is gone", "docker", R"({"runtimes": {"zmr": {"path": "/nonexistent"}}})",
       Status::Fail, "\"/nonexistent\""},
      {"docker's file is broken", "docker", "{", Status::Fail, "cannot read"},
      {"containerd with CRI off and the handler", "containerd",
       "version = 2\ndisabled_plugins = [\"cri\"]\n"
       "[plugins.\"io.containerd.grpc.v1.cri\".containerd.runtimes.zmr.options]\n"
       "BinaryName = \"@SHIM@\"\n",
       Status::Fail, "switches the CRI plugin off"},
      {"containerd with CRI off and no handler", "containerd",
       "version = 2\ndisabled_plugins = [\"cri\"]\n", Status::Warn, "switches the CRI plugin off"},
      {"containerd names the handler", "containerd",
       "version = 2\n[plugins.\"io.containerd.grpc.v1.cri\".containerd]\ndefault_runtime_name = "
       "\"zmr\"\n[plugins.\"io.containerd.grpc.v1.cri\".containerd.runtimes.zmr.options]\n"
       "BinaryName = \"@SHIM@\"\n",
       Status::Ok, "default runtime: zmr"},
      {"containerd 2 names the handler", "containerd",
       "version = 3\n[plugins.\"io.containerd.cri.v1.runtime\".containerd.runtimes.zmr.options]\n"
       "BinaryName = \"@SHIM@\"\n",
       Status::Ok, "names the runtime zmr"},
      {"containerd 2 with CRI off", "containerd",
       "version = 3\ndisabled_plugins = [\"io.containerd.cri.v1.runtime\"]\n"
       "[plugins.\"io.containerd.cri.v1.runtime\".containerd.runtimes.zmr.options]\n"
       "BinaryName = \"@SHIM@\"\n",
       Status::Fail, "switches the CRI plugin off"},
  };
  for (const auto& c : cases) {
    // A fresh tree for each row, so no file of an earlier row can affect a later one.
    testsupport::TempTree tree;
    // Mode 0755 makes the script count as an executable; the rows that expect Ok depend on it.
    const std::string shim = tree.WriteFile("bin/vxu-container-runtime", "#!/bin/sh\n", 0755);
    std::string content = c.content;
    // Searches from the start after each replacement and stops when no placeholder is left; 6 is
    // the length of "@SHIM@". Rows without the placeholder pass through unchanged.
    for (size_t at; (at = content.find("@SHIM@")) != std::string::npos;)
      content.replace(at, 6, shim);
    // JSON and TOML rows share this file name, since the engine's name, not the file's, selects
    // how it is read.
    const std::string file = tree.WriteFile("engine.conf", content);
    // The daemon's name does not matter here: the file exists, so the check does not look for the
    // daemon.
    const auto checks =
        EngineChecks(std::make_shared<logger::Recorder>(),
                     {{.engine = c.engine, .file = file, .daemon = "none", .runtime = "zmr"}});
    // An assertion that ends the test, because the lines below index the first element.
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].name, "engine." + c.engine) << c.title;
    EXPECT_EQ(checks[0].status, c.want) << c.title << ": " << checks[0].message;
    EXPECT_THAT(checks[0].message, HasSubstr(c.inMessage)) << c.title;
  }
}

// Both the file and the daemon have to be absent for this result. Names that no host should have
// keep the test independent of a Docker installed on the machine that runs it.
TEST(EngineChecks, AnEngineThatIsNotInstalledIsOk) {
  const auto checks =
      EngineChecks(std::make_shared<logger::Recorder>(), {{.engine = "docker",
                                                           .file = "/nonexistent/daemon.json",
                                                           .daemon = "no-such-daemon-here",
                                                           .runtime = "zmr"}});
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].status, Status::Ok);
  EXPECT_THAT(checks[0].message, HasSubstr("not installed"));
}

}  // namespace
}  // namespace vxu::ctk::info
