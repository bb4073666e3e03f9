// vxu-device-plugin: the Kubernetes device plugin that advertises the host's VXUs to the kubelet
// and tells it how to give them to a container.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "cmd/vxu-device-plugin/settings.h"
#include "internal/cli/action.h"
#include "internal/cli/program.h"
#include "internal/config/toml.h"

namespace {

using namespace vxu;

// Runs the plugin until SIGTERM or SIGINT. The signals are blocked in every thread and taken by
// one thread of their own, so that gRPC's threads never see them and the plugin stops through its
// normal path: it stops serving, removes its socket and returns.
Result<> runPlugin(deviceplugin::server::PluginOptions options) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const auto logger = options.logger;
  deviceplugin::server::Plugin plugin(std::move(options));
  std::atomic<bool> ended = false;
  std::thread signals([&] {
    int received = 0;
    sigwait(&stopSignals, &received);
    if (!ended)
      logger->Infof("received signal {}: stopping", sigabbrev_np(received));
    plugin.Stop();
  });
  auto outcome = plugin.Run();
  // Run also ends when the kubelet refuses the registration: wake the signal thread to end it.
  ended = true;
  pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  return cli::GuardMain("vxu-device-plugin", [&] {
    cli::Program program({
        .name = "Q-7100 ZMR Device Plugin",
        .usage = "Advertises the host's VXUs to the kubelet as an extended resource",
        .debugEnvironment = "ZMR_DEVICE_PLUGIN_DEBUG",
        .quietEnvironment = "ZMR_DEVICE_PLUGIN_QUIET",
    });
    deviceplugin::Flags flags{.configFile = config::GetConfigFilePath()};
    deviceplugin::AddFlags(program.App(), flags);
    cli::SetAction(program.App(), [&]() -> Result<> {
      auto loaded = config::LoadConfig(flags.configFile);
      if (!loaded)
        return Fail(Errorf("failed to load {}: {}", flags.configFile, loaded.error()));
      auto options = deviceplugin::ResolveOptions(*loaded, flags);
      if (!options)
        return Fail(options.error());
      options->logger = program.Logger();
      return runPlugin(std::move(*options));
    });
    return program.Run(argc, argv);
  });
}
