// What one container asks of the toolkit, read from its OCI specification: the devices it
// requests through its environment and through volume mounts, and a few control variables. The
// specification is only read, never changed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/config/image/visible_devices.h"
#include "internal/oci/spec.h"
#include "internal/qovxu/qovxu.h"

namespace vxu::config::image {

// Volume mounts of /dev/null below this directory name devices.
inline constexpr std::string_view DeviceListAsVolumeMountsRoot = "/var/run/zmr-container-devices";

// The members of an OCI mount that a request is read from.
struct Mount {
  std::string Destination;
  std::string Source;
};

// Where unique ids of DOCKER_RESOURCE_ grants are turned into VXU indices.
using UniqueIdIndexMapSource = std::function<Result<qovxu::UniqueIdIndexMap>()>;

struct ContainerRequestOptions {
  // KEY=VALUE entries, split at the first "="; an entry without "=" is the error "invalid
  // environment variables: %v". A later entry of a name wins.
  std::vector<std::string> env;
  std::vector<Mount> mounts;
  // Replaces the host's device enumeration (GetUniqueIdToDeviceIndexMapWithFS on the real file
  // system), which is consulted only for DOCKER_RESOURCE_ grants; null: the host's.
  UniqueIdIndexMapSource uniqueIdIndexMap;
};

// What one container requests (the system calls it the ZMR image): built by New or
// NewZMRImageFromSpec.
class ContainerRequest {
 public:
  // The requested devices from the given variables and from DOCKER_RESOURCE_ grants.
  std::shared_ptr<const VisibleDevices> DevicesFromEnvvars(
      const std::vector<std::string>& names) const;
  // The list of the devices requested by VXU_VISIBLE_DEVICES and ZMR_VISIBLE_DEVICES.
  std::vector<std::string> VisibleDevicesFromEnvVar() const;
  // True when something is requested and every request is a fully qualified CDI name.
  bool OnlyFullyQualifiedCDIDevices() const;
  // The device names of /dev/null mounts below DeviceListAsVolumeMountsRoot, in mount order.
  std::vector<std::string> DevicesFromMounts() const;
  // The mounted names of the form cdi/<vendor>/<class>/<device> as vendor/class=device.
  std::vector<std::string> CDIDevicesFromMounts() const;

  // The value of a variable of the container's environment; empty when unset.
  std::string Getenv(std::string_view name) const;
  // A legacy image (TARVEX_VERSION set) gets every device when it requests none.
  bool IsLegacy() const;
  std::string LoadTarvexMethod() const;

  // Empty when built; the runtime fills it in.
  std::string ContainerID;

 private:
  using Environment = std::map<std::string, std::string, std::less<>>;
  friend Result<ContainerRequest> New(ContainerRequestOptions options);
  ContainerRequest(Environment env, std::vector<Mount> mounts,
                   UniqueIdIndexMapSource uniqueIdIndexMap);

  Environment env_;
  std::vector<Mount> mounts_;
  UniqueIdIndexMapSource uniqueIdIndexMap_;
};

Result<ContainerRequest> New(ContainerRequestOptions options);

// The request of the container whose specification this is; ContainerID stays empty.
Result<ContainerRequest> NewZMRImageFromSpec(const oci::Specification& spec);

// True when the bounding set of the process's capabilities holds CAP_SYS_ADMIN; false for a
// specification without a process or capabilities.
bool IsPrivileged(const oci::Specification& spec);

}  // namespace vxu::config::image
