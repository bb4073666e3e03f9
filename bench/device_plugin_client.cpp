// The client of bench/device_plugin.sh: times calls of a running device plugin over its socket, as
// the kubelet makes them. Each round makes one GetDevicePluginOptions call (the plugin's no-op: a
// constant answer) and one Allocate of two IDs; then the plugin's device node NODE is renamed away
// and back, and each time the wait for the ListAndWatch update that follows is timed. Prints the
// medians and their ratios to the no-op call.
//   device_plugin_client SOCKET ROUNDS NODE UPDATES
#include <fmt/format.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/deviceplugin/v1beta1/api.grpc.pb.h"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[values.size() / 2];
}

template <typename Call>
double timed(Call call) {
  const auto start = Clock::now();
  call();
  return Micros(Clock::now() - start).count();
}

int fail(const std::string& what) {
  std::fputs(("device_plugin_client: " + what + "\n").c_str(), stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5)
    return fail("usage: device_plugin_client SOCKET ROUNDS NODE UPDATES");
  const std::string socket = argv[1];
  const int rounds = std::stoi(argv[2]);
  const std::filesystem::path node = argv[3];
  const int updates = std::stoi(argv[4]);
  auto stub = v1beta1::DevicePlugin::NewStub(
      grpc::CreateChannel("unix://" + socket, grpc::InsecureChannelCredentials()));

  grpc::ClientContext watchContext;
  auto stream = stub->ListAndWatch(&watchContext, v1beta1::Empty());
  v1beta1::ListAndWatchResponse list;
  if (!stream->Read(&list) || list.devices_size() < 2)
    return fail("no list of at least two devices");
  v1beta1::AllocateRequest allocate;
  auto* container = allocate.add_container_requests();
  container->add_devices_ids(list.devices(1).id());
  container->add_devices_ids(list.devices(0).id());

  std::vector<double> noop, allocation;
  const auto callOptions = [&] {
    grpc::ClientContext context;
    v1beta1::DevicePluginOptions reply;
    return stub->GetDevicePluginOptions(&context, v1beta1::Empty(), &reply);
  };
  const auto callAllocate = [&] {
    grpc::ClientContext context;
    v1beta1::AllocateResponse reply;
    return stub->Allocate(&context, allocate, &reply);
  };
  for (int i = 0; i < rounds + rounds / 10; ++i) {
    grpc::Status options, allocated;
    // Each goes first in every other round, so that neither gains from following the other.
    double optionsTime = 0, allocateTime = 0;
    if (i % 2 == 0) {
      optionsTime = timed([&] { options = callOptions(); });
      allocateTime = timed([&] { allocated = callAllocate(); });
    } else {
      allocateTime = timed([&] { allocated = callAllocate(); });
      optionsTime = timed([&] { options = callOptions(); });
    }
    if (!options.ok())
      return fail("GetDevicePluginOptions: " + options.error_message());
    if (!allocated.ok())
      return fail("Allocate: " + allocated.error_message());
    if (i >= rounds / 10) {  // the first tenth warms up
      noop.push_back(optionsTime);
      allocation.push_back(allocateTime);
    }
  }

  std::vector<double> update;
  const auto away = node.string() + ".away";
  for (int i = 0; i < updates; ++i) {
    for (const auto& [from, to] :
         {std::pair{node.string(), away}, std::pair{away, node.string()}}) {
      const double waited = timed([&] {
        std::filesystem::rename(from, to);
        stream->Read(&list);
      });
      update.push_back(waited);
    }
  }
  watchContext.TryCancel();

  const double base = median(noop);
  fmt::print("GetDevicePluginOptions (no-op) median {:.1f} us over {} calls\n", base, noop.size());
  fmt::print("Allocate of 2 IDs median {:.1f} us, ratio {:.2f}\n", median(allocation),
             median(allocation) / base);
  fmt::print("ListAndWatch update of {} devices median {:.1f} us after the change, ratio {:.1f}\n",
             list.devices_size(), median(update), median(update) / base);
  return 0;
}
