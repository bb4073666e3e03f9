#include "internal/deviceplugin/server/plugin.h"

#include <grpcpp/grpcpp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <thread>

#include "internal/base/system_error.h"
#include "internal/deviceplugin/device_monitor.h"
#include "internal/deviceplugin/device_store.h"
#include "internal/deviceplugin/server/registration.h"
#include "internal/deviceplugin/server/service.h"

namespace vxu::deviceplugin::server {
namespace {

using Clock = std::chrono::steady_clock;

// Far above the largest request the kubelet sends (a few thousand IDs of 63 characters); a larger
// message is refused by gRPC before it is read.
constexpr int maxMessageSize = 1 << 20;
constexpr auto firstRetry = std::chrono::seconds(1);
// How long calls in progress may go on when the plugin stops serving a socket.
constexpr auto shutdownGrace = std::chrono::seconds(1);

// Which socket is at a path: a socket removed and made again may get the inode number back, but
// not its change time.
struct SocketIdentity {
  ino_t inode = 0;
  std::int64_t changed = 0;  // ns
  bool operator==(const SocketIdentity&) const = default;
};

// The socket at `path`; nullopt when there is none.
std::optional<SocketIdentity> socketAt(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode))
    return std::nullopt;
  return SocketIdentity{
      status.st_ino, std::int64_t{status.st_ctim.tv_sec} * 1'000'000'000 + status.st_ctim.tv_nsec};
}

std::string joinPath(const std::string& dir, const std::string& name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

}  // namespace

struct Plugin::State {
  explicit State(PluginOptions given)
      : options(std::move(given)),
        monitor(store,
                MonitorOptions{
                    .replicas = options.replicas, .host = options.host, .logger = options.logger}),
        deviceWatcher(options.watchedDeviceDirs, options.healthInterval),
        dirWatcher({options.pluginDir}, options.healthInterval),
        service(store, ServiceOptions{.allocation = options.allocation, .logger = options.logger}),
        socketPath(joinPath(options.pluginDir, options.socketName)),
        kubeletSocket(joinPath(options.pluginDir, std::string(KubeletSocketName))) {}

  Result<> serve();
  void stopServing();
  bool servedSocketIntact() const {
    return server != nullptr && socketAt(socketPath) == servedSocket;
  }
  // Registers when the socket is served and the kubelet has not seen it yet, or has been
  // restarted since; a failure that may pass is retried later, with a growing wait.
  Result<> registerWhenDue();
  void watchDevices();

  PluginOptions options;
  DeviceStore store;
  DeviceMonitor monitor;
  ChangeWatcher deviceWatcher;
  ChangeWatcher dirWatcher;
  DevicePluginService service;
  const std::string socketPath;
  const std::string kubeletSocket;

  std::unique_ptr<grpc::Server> server;
  std::optional<SocketIdentity> servedSocket;
  std::optional<SocketIdentity> registeredKubelet;  // kubelet.sock at the last registration
  std::optional<SocketIdentity> failedKubelet;      // kubelet.sock at the last failed attempt
  Clock::time_point nextAttempt = Clock::now();
  std::chrono::milliseconds retryWait = firstRetry;
  std::string lastServeError;
};

Result<> Plugin::State::serve() {
  struct stat status {};
  if (::lstat(socketPath.c_str(), &status) == 0) {
    if (!S_ISSOCK(status.st_mode)) {
      return Fail(Errorf("{} exists and is not a socket: remove it to let the plugin serve there",
                         socketPath));
    }
    // A socket left by an earlier run: nobody serves it any more.
    if (::unlink(socketPath.c_str()) != 0)
      return Fail(SystemError("remove", socketPath, errno));
  }
  grpc::ServerBuilder builder;
  builder.AddListeningPort("unix://" + socketPath, grpc::InsecureServerCredentials());
  builder.RegisterService(&service);
  builder.SetMaxReceiveMessageSize(maxMessageSize);
  server = builder.BuildAndStart();
  if (server == nullptr)
    return Fail(
        Errorf("cannot serve on {}: does the directory {} exist?", socketPath, options.pluginDir));
  servedSocket = socketAt(socketPath);
  registeredKubelet.reset();
  nextAttempt = Clock::now();
  retryWait = firstRetry;
  options.logger->Infof("serving the device plugin on {}", socketPath);
  return {};
}

void Plugin::State::stopServing() {
  if (server == nullptr)
    return;
  server->Shutdown(std::chrono::system_clock::now() + shutdownGrace);
  server.reset();
  if (servedSocket && socketAt(socketPath) == servedSocket)
    ::unlink(socketPath.c_str());
  servedSocket.reset();
}

Result<> Plugin::State::registerWhenDue() {
  const auto kubelet = socketAt(kubeletSocket);
  const bool registered = registeredKubelet && kubelet == registeredKubelet;
  // A kubelet.sock other than the one that failed is a kubelet that has (re)started: try at once.
  const bool due = Clock::now() >= nextAttempt || (kubelet && kubelet != failedKubelet);
  if (server == nullptr || registered || !due)
    return {};
  auto done = RegisterWithKubelet(RegistrationRequest{.kubeletSocket = kubeletSocket,
                                                      .endpoint = options.socketName,
                                                      .resourceName = options.resourceName,
                                                      .timeout = options.registrationTimeout});
  if (done) {
    registeredKubelet = kubelet;
    failedKubelet.reset();
    retryWait = firstRetry;
    options.logger->Infof("registered {} with the kubelet on {}", options.resourceName,
                          kubeletSocket);
    return {};
  }
  if (Is(done.error(), ErrRegistrationRefused()))
    return Fail(Errorf("failed to register {}: {}", options.resourceName, done.error()));
  options.logger->Warningf("failed to register {}: {}; trying again in {} s", options.resourceName,
                           done.error(),
                           std::chrono::duration_cast<std::chrono::seconds>(retryWait).count());
  failedKubelet = kubelet;
  nextAttempt = Clock::now() + retryWait;
  retryWait = std::min(retryWait * 2, options.maxRetryInterval);
  return {};
}

void Plugin::State::watchDevices() {
  while (deviceWatcher.Wait() != ChangeWatcher::Wake::Stopped)
    monitor.Refresh();
}

Plugin::Plugin(PluginOptions options) : state_(std::make_unique<State>(std::move(options))) {}

Plugin::~Plugin() = default;

Result<> Plugin::Run() {
  State& s = *state_;
  s.monitor.Refresh();
  const auto devices = s.store.Current().list;
  s.options.logger->Infof("advertising {} devices of {} VXUs as {}", devices->Advertised().size(),
                          devices->Vxus().size(), s.options.resourceName);
  std::thread watcher([&s] { s.watchDevices(); });

  Result<> outcome;
  do {
    if (s.server != nullptr && !s.servedSocketIntact()) {
      s.options.logger->Infof("the socket {} is gone (the kubelet restarted?): serving again",
                              s.socketPath);
      s.stopServing();
    }
    if (s.server == nullptr) {
      if (auto served = s.serve(); !served) {
        if (served.error().Text() != s.lastServeError)
          s.options.logger->Errorf("{}; trying again", served.error());
        s.lastServeError = served.error().Text();
        continue;
      }
      s.lastServeError.clear();
    }
    outcome = s.registerWhenDue();
  } while (outcome && s.dirWatcher.Wait() != ChangeWatcher::Wake::Stopped);

  s.store.Close();
  s.deviceWatcher.Stop();
  watcher.join();
  s.stopServing();
  return outcome;
}

void Plugin::Stop() {
  state_->dirWatcher.Stop();
}

}  // namespace vxu::deviceplugin::server
