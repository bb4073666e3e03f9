/*
 * Calls the service through a real gRPC stub on an in-process channel, so the tests see the status
 * codes, messages and streams that a client would. Each test builds its own Served, with a store
 * of two devices and a recorder for the log, and may publish a new list while a stream is open.
 */
#include "internal/deviceplugin/server/service.h"

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "internal/logger/recorder.h"

namespace vxu::deviceplugin::server {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Only the first device has a NUMA node, so one list covers both the set and the unset topology.
DeviceList listOf(bool secondHealthy) {
  return DeviceList(
      {Vxu{.id = "0xa", .uniqueId = "0xa", .index = 0, .numaNode = 0, .healthy = true},
       Vxu{.id = "0xb", .uniqueId = "0xb", .index = 1, .healthy = secondHealthy}},
      1);
}

// The service on an in-process channel, as the kubelet would call it.
struct Served {
  // The order of the members matters: the service keeps a reference to the store, and the server
  // uses the service. Destruction runs in reverse, so the server goes before both.
  DeviceStore store{listOf(true)};
  std::shared_ptr<logger::Recorder> log = std::make_shared<logger::Recorder>();
  // Shorter than the default of 500 ms, so that open streams notice a cancelled caller sooner.
  DevicePluginService service{store, {.logger = log, .streamCheck = 50ms}};
  std::unique_ptr<grpc::Server> server;
  std::unique_ptr<v1beta1::DevicePlugin::Stub> stub;

  Served() {
    grpc::ServerBuilder builder;
    builder.RegisterService(&service);
    server = builder.BuildAndStart();
    stub = v1beta1::DevicePlugin::NewStub(server->InProcessChannel({}));
  }
  ~Served() {
    // Closing the store first lets open ListAndWatch handlers leave their loop; otherwise Shutdown
    // could wait out its second for them.
    store.Close();
    server->Shutdown(std::chrono::system_clock::now() + 1s);
  }
};

TEST(DevicePluginService, ListAndWatchSendsTheListThenEveryChange) {
  Served served;
  grpc::ClientContext context;
  auto stream = served.stub->ListAndWatch(&context, v1beta1::Empty());
  v1beta1::ListAndWatchResponse response;
  // Reading the first list before publishing ensures that the handler already has its snapshot.
  // Had it started after Publish, the changed list would be the first message and the second Read
  // would wait for a change that never comes.
  ASSERT_TRUE(stream->Read(&response));
  ASSERT_EQ(response.devices_size(), 2);
  EXPECT_EQ(response.devices(0).id(), "0xa");
  EXPECT_EQ(response.devices(0).health(), "Healthy");
  ASSERT_EQ(response.devices(0).topology().nodes_size(), 1);
  EXPECT_EQ(response.devices(0).topology().nodes(0).id(), 0);
  EXPECT_FALSE(response.devices(1).has_topology());

  served.store.Publish(listOf(false));
  ASSERT_TRUE(stream->Read(&response));
  EXPECT_EQ(response.devices(1).health(), "Unhealthy");
  context.TryCancel();
}

TEST(DevicePluginService, StreamsBeyondTheBoundAreRefused) {
  Served served;
  std::vector<std::unique_ptr<grpc::ClientContext>> contexts;
  std::vector<std::unique_ptr<grpc::ClientReader<v1beta1::ListAndWatchResponse>>> streams;
  v1beta1::ListAndWatchResponse response;
  for (int i = 0; i < MaxOpenStreams; ++i) {
    contexts.push_back(std::make_unique<grpc::ClientContext>());
    streams.push_back(served.stub->ListAndWatch(contexts.back().get(), v1beta1::Empty()));
    // A message received proves that the handler has counted this stream, so all 8 places are
    // taken before the next one is tried.
    ASSERT_TRUE(streams.back()->Read(&response));
  }
  grpc::ClientContext context;
  auto refused = served.stub->ListAndWatch(&context, v1beta1::Empty());
  // A refused stream ends without a message; the reason is only available from Finish.
  EXPECT_FALSE(refused->Read(&response));
  EXPECT_EQ(refused->Finish().error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  for (auto& open : contexts)
    open->TryCancel();
}

TEST(DevicePluginService, AllocateAnswersPerContainerAndRefusesTheWholeCallOnOneBadId) {
  Served served;
  v1beta1::AllocateRequest request;
  // The devices are asked for in reverse, so the expected values "1" and "0" show that answers
  // follow the request's order and name the device's index, not its id.
  request.add_container_requests()->add_devices_ids("0xb");
  request.add_container_requests()->add_devices_ids("0xa");
  {
    grpc::ClientContext context;
    v1beta1::AllocateResponse response;
    ASSERT_TRUE(served.stub->Allocate(&context, request, &response).ok());
    ASSERT_EQ(response.container_responses_size(), 2);
    EXPECT_EQ(response.container_responses(0).envs().at("VXU_VISIBLE_DEVICES"), "1");
    EXPECT_EQ(response.container_responses(1).envs().at("VXU_VISIBLE_DEVICES"), "0");
  }
  // The two good containers stay in the request, so the failure shows that one unknown id refuses
  // them as well.
  request.add_container_requests()->add_devices_ids("0xc");
  // A ClientContext serves a single call, so the second call needs its own.
  grpc::ClientContext context;
  v1beta1::AllocateResponse response;
  const auto status = served.stub->Allocate(&context, request, &response);
  EXPECT_EQ(status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(status.error_message(), R"(unknown device IDs: ["0xc"])");
  EXPECT_TRUE(
      served.log->Has(logger::Level::Error, R"(Allocate refused: unknown device IDs: ["0xc"])"));
}

TEST(DevicePluginService, TooManyContainersAreRefusedBeforeTheyAreRead) {
  Served served;
  v1beta1::AllocateRequest request;
  // The inclusive bound makes 257 containers, one too many. Their id is a known one, so only the
  // count can be the cause of the refusal.
  for (int i = 0; i <= MaxContainersPerRequest; ++i)
    request.add_container_requests()->add_devices_ids("0xa");
  grpc::ClientContext context;
  v1beta1::AllocateResponse response;
  const auto status = served.stub->Allocate(&context, request, &response);
  EXPECT_EQ(status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_THAT(status.error_message(), HasSubstr("request for 257 containers, more than 256"));
}

}  // namespace
}  // namespace vxu::deviceplugin::server
