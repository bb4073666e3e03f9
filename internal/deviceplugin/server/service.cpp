/*
 * Answers the kubelet's calls from snapshots of the device store. ListAndWatch occupies its thread
 * for as long as the stream lives and sends the complete list again whenever the store's
 * generation moves on. The two allocation calls check the container count, take one snapshot and
 * answer the containers in request order; the first container that fails ends the whole call
 * through refuse. Handlers may run at the same time, so the count of open streams they share is
 * atomic.
 */
#include "internal/deviceplugin/server/service.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "internal/deviceplugin/preference.h"

namespace vxu::deviceplugin::server {
namespace {

// The kubelet compares the health text exactly, so the spelling and case of these words matter.
constexpr std::string_view healthyText = "Healthy";
constexpr std::string_view unhealthyText = "Unhealthy";

std::vector<std::string> texts(const google::protobuf::RepeatedPtrField<std::string>& field) {
  return {field.begin(), field.end()};
}

// What a container is given, for the log.
std::string describe(const ContainerAllocation& allocation) {
  // Joins environment, annotations and CDI devices in that order, such as "A=1, annotation b=2,
  // CDI devices x,y"; an allocation with none of them gives an empty text.
  std::vector<std::string> parts;
  for (const auto& [name, value] : allocation.envs)
    parts.push_back(fmt::format("{}={}", name, value));
  for (const auto& [name, value] : allocation.annotations)
    parts.push_back(fmt::format("annotation {}={}", name, value));
  if (!allocation.cdiDevices.empty())
    parts.push_back(fmt::format("CDI devices {}", fmt::join(allocation.cdiDevices, ",")));
  return fmt::format("{}", fmt::join(parts, ", "));
}

Result<> checkContainerCount(int count) {
  // The bound itself is accepted: 256 containers pass, 257 are refused.
  if (count > MaxContainersPerRequest)
    return Fail(Errorf("request for {} containers, more than {}", count, MaxContainersPerRequest));
  return {};
}

}  // namespace

v1beta1::ListAndWatchResponse ToListAndWatchResponse(const DeviceList& devices) {
  v1beta1::ListAndWatchResponse response;
  for (const auto& advertised : devices.Advertised()) {
    auto* device = response.add_devices();
    device->set_id(advertised.id);
    device->set_health(std::string(advertised.healthy ? healthyText : unhealthyText));
    // Tests whether a node is known, not its number: NUMA node 0 is sent, while a device without a
    // node leaves the topology unset.
    if (advertised.numaNode)
      device->mutable_topology()->add_nodes()->set_id(*advertised.numaNode);
  }
  return response;
}

DevicePluginService::DevicePluginService(const DeviceStore& store, ServiceOptions options)
    : store_(store), options_(std::move(options)) {}

grpc::Status DevicePluginService::refuse(std::string_view call, const Error& err) const {
  // The log line names the call; the status sent back carries only the error's text.
  options_.logger->Errorf("{} refused: {}", call, err);
  return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, err.Text());
}

grpc::Status DevicePluginService::GetDevicePluginOptions(grpc::ServerContext*,
                                                         const v1beta1::Empty*,
                                                         v1beta1::DevicePluginOptions* response) {
  // Tells the kubelet to leave out PreStartContainer, which below does nothing.
  response->set_pre_start_required(false);
  // Matches the option sent in the registration; the two have to stay the same.
  response->set_get_preferred_allocation_available(true);
  return grpc::Status::OK;
}

grpc::Status DevicePluginService::ListAndWatch(
    grpc::ServerContext* context, const v1beta1::Empty*,
    grpc::ServerWriter<v1beta1::ListAndWatchResponse>* writer) {
  // Gives the place back on every return, the refusal included. It is set up before the increment,
  // so each increment is paired with one decrement.
  struct Counted {
    std::atomic<int>& count;
    ~Counted() { --count; }
  } counted{openStreams_};
  // Counting first and comparing the result keeps two simultaneous calls from both taking the last
  // place. With 8 streams open, a ninth call sees 9, is refused, and its guard brings the count
  // back to 8.
  if (++openStreams_ > MaxOpenStreams) {
    options_.logger->Errorf("ListAndWatch refused: {} streams are open already", MaxOpenStreams);
    return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
                        fmt::format("more than {} ListAndWatch streams", MaxOpenStreams));
  }
  auto snapshot = store_.Current();
  options_.logger->Infof("ListAndWatch: sending {} devices", snapshot.list->Advertised().size());
  if (!writer->Write(ToListAndWatchResponse(*snapshot.list)))
    return grpc::Status::OK;  // the kubelet has gone; it opens a new stream when it is back
  while (!context->IsCancelled() && !store_.Closed()) {
    auto next = store_.WaitPast(snapshot.generation, options_.streamCheck);
    // The wait ended without a new list, so go back and look again whether the caller has
    // cancelled or the store was closed.
    if (next.generation == snapshot.generation)
      continue;
    // The new generation becomes the one to wait past. Each message holds the whole list rather
    // than a difference, so a generation that was skipped loses nothing.
    snapshot = std::move(next);
    options_.logger->Infof("ListAndWatch: the devices changed, sending {} devices",
                           snapshot.list->Advertised().size());
    if (!writer->Write(ToListAndWatchResponse(*snapshot.list)))
      break;
  }
  return grpc::Status::OK;
}

grpc::Status DevicePluginService::GetPreferredAllocation(
    grpc::ServerContext*, const v1beta1::PreferredAllocationRequest* request,
    v1beta1::PreferredAllocationResponse* response) {
  if (auto checked = checkContainerCount(request->container_requests_size()); !checked)
    return refuse("GetPreferredAllocation", checked.error());
  // One snapshot serves the whole request, so a list published meanwhile cannot make its
  // containers be judged against different devices.
  const auto snapshot = store_.Current();
  for (const auto& container : request->container_requests()) {
    auto preferred =
        PreferredAllocation(*snapshot.list, texts(container.available_deviceids()),
                            texts(container.must_include_deviceids()), container.allocation_size());
    // Answers already added for earlier containers do not reach the caller, as gRPC sends no
    // response message with a failed unary call.
    if (!preferred)
      return refuse("GetPreferredAllocation", preferred.error());
    auto* answer = response->add_container_responses();
    for (auto& id : *preferred)
      answer->add_deviceids(std::move(id));
  }
  return grpc::Status::OK;
}

grpc::Status DevicePluginService::Allocate(grpc::ServerContext*,
                                           const v1beta1::AllocateRequest* request,
                                           v1beta1::AllocateResponse* response) {
  if (auto checked = checkContainerCount(request->container_requests_size()); !checked)
    return refuse("Allocate", checked.error());
  const auto snapshot = store_.Current();
  for (const auto& container : request->container_requests()) {
    const auto ids = texts(container.devices_ids());
    auto allocation = AllocateContainer(*snapshot.list, ids, options_.allocation);
    if (!allocation)
      return refuse("Allocate", allocation.error());
    // Has to come before the loop below, which moves the CDI names out of the allocation and would
    // leave them empty in the log.
    options_.logger->Infof("Allocate: {} for {}", describe(*allocation), fmt::join(ids, ","));
    auto* answer = response->add_container_responses();
    answer->mutable_envs()->insert(allocation->envs.begin(), allocation->envs.end());
    answer->mutable_annotations()->insert(allocation->annotations.begin(),
                                          allocation->annotations.end());
    for (auto& name : allocation->cdiDevices)
      answer->add_cdi_devices()->set_name(std::move(name));
  }
  return grpc::Status::OK;
}

grpc::Status DevicePluginService::PreStartContainer(grpc::ServerContext*,
                                                    const v1beta1::PreStartContainerRequest*,
                                                    v1beta1::PreStartContainerResponse*) {
  // Succeeds without doing anything, should it be called despite the option above.
  return grpc::Status::OK;
}

}  // namespace vxu::deviceplugin::server
