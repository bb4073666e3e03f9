// The DevicePlugin service the kubelet calls: the device list and its changes, the preferred
// allocation and the allocation itself, all answered from the device store. Requests are
// checked before they are answered; a request the plugin cannot answer fails with
// INVALID_ARGUMENT and a message naming what was wrong, and is logged.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "internal/deviceplugin/allocation.h"
#include "internal/deviceplugin/device_store.h"
#include "internal/deviceplugin/v1beta1/api.grpc.pb.h"
#include "internal/logger/logger.h"

namespace vxu::deviceplugin::server {

// More containers than any pod has; a request with more is refused before it is read further.
inline constexpr int MaxContainersPerRequest = 256;
// The kubelet keeps one ListAndWatch stream open (two for a moment when it restarts); each holds a
// thread of the server, so further streams are refused rather than let grow without bound.
inline constexpr int MaxOpenStreams = 8;

struct ServiceOptions {
  AllocationSettings allocation;
  std::shared_ptr<const logger::Logger> logger;
  // How often an open ListAndWatch stream looks whether its caller has gone or the plugin stops.
  std::chrono::milliseconds streamCheck = std::chrono::milliseconds(500);
};

class DevicePluginService final : public v1beta1::DevicePlugin::Service {
 public:
  DevicePluginService(const DeviceStore& store, ServiceOptions options);

  grpc::Status GetDevicePluginOptions(grpc::ServerContext* context, const v1beta1::Empty* request,
                                      v1beta1::DevicePluginOptions* response) override;
  grpc::Status ListAndWatch(grpc::ServerContext* context, const v1beta1::Empty* request,
                            grpc::ServerWriter<v1beta1::ListAndWatchResponse>* writer) override;
  grpc::Status GetPreferredAllocation(grpc::ServerContext* context,
                                      const v1beta1::PreferredAllocationRequest* request,
                                      v1beta1::PreferredAllocationResponse* response) override;
  grpc::Status Allocate(grpc::ServerContext* context, const v1beta1::AllocateRequest* request,
                        v1beta1::AllocateResponse* response) override;
  grpc::Status PreStartContainer(grpc::ServerContext* context,
                                 const v1beta1::PreStartContainerRequest* request,
                                 v1beta1::PreStartContainerResponse* response) override;

 private:
  grpc::Status refuse(std::string_view call, const Error& err) const;

  const DeviceStore& store_;
  ServiceOptions options_;
  std::atomic<int> openStreams_{0};
};

// The kubelet's form of a device list.
v1beta1::ListAndWatchResponse ToListAndWatchResponse(const DeviceList& devices);

}  // namespace vxu::deviceplugin::server
