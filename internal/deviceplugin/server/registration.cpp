/*
 * Makes one blocking Register call on the kubelet's unix socket and sorts the outcome into
 * registered, refused or not answered. The path is examined before a channel is created, so an
 * absent kubelet is reported at once instead of after the whole timeout. A refusal carries
 * ErrRegistrationRefused as its cause, which lets a caller tell it from failures worth another
 * attempt.
 */
#include "internal/deviceplugin/server/registration.h"

#include <grpcpp/grpcpp.h>
#include <sys/stat.h>

#include <cerrno>

#include "internal/base/gofmt.h"
#include "internal/base/system_error.h"
#include "internal/deviceplugin/v1beta1/api.grpc.pb.h"

namespace vxu::deviceplugin::server {
namespace {

Result<> checkIsSocket(const std::string& path) {
  struct stat status {};
  // lstat does not follow links, so a symbolic link fails the socket test below even when it
  // points to a socket.
  if (::lstat(path.c_str(), &status) != 0) {
    const int errnum = errno;
    if (errnum == ENOENT)
      return Fail(Errorf("the kubelet's socket {} does not exist: is the kubelet running?", path));
    return Fail(SystemError("lstat", path, errnum));
  }
  if (!S_ISSOCK(status.st_mode))
    return Fail(Errorf("the kubelet's socket {} is not a socket", path));
  return {};
}

// Any code other than these three counts as an answer, so an UNIMPLEMENTED from the other end
// becomes a refusal too.
bool kubeletAnswered(grpc::StatusCode code) {
  return code != grpc::StatusCode::UNAVAILABLE && code != grpc::StatusCode::DEADLINE_EXCEEDED &&
         code != grpc::StatusCode::CANCELLED;
}

}  // namespace

const Error& ErrRegistrationRefused() {
  static const Error refused("the kubelet refused the registration");
  return refused;
}

Result<> RegisterWithKubelet(const RegistrationRequest& request) {
  if (auto socket = checkIsSocket(request.kubeletSocket); !socket)
    return socket;
  auto channel =
      grpc::CreateChannel("unix://" + request.kubeletSocket, grpc::InsecureChannelCredentials());
  auto stub = v1beta1::Registration::NewStub(channel);
  v1beta1::RegisterRequest message;
  message.set_version(std::string(ApiVersion));
  message.set_endpoint(request.endpoint);
  message.set_resource_name(request.resourceName);
  message.mutable_options()->set_get_preferred_allocation_available(true);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + request.timeout);
  // Without this the call would fail with UNAVAILABLE as soon as a connection attempt fails; now
  // it waits for the connection until the deadline.
  context.set_wait_for_ready(true);
  v1beta1::Empty reply;
  const grpc::Status status = stub->Register(&context, message, &reply);
  if (status.ok())
    return {};
  if (kubeletAnswered(status.error_code())) {
    return Fail(Wrapf("{}: {}", ErrRegistrationRefused(), Quote(status.error_message())));
  }
  return Fail(Errorf("the kubelet did not answer on {} within {} ms: {}", request.kubeletSocket,
                     request.timeout.count(), Quote(status.error_message())));
}

}  // namespace vxu::deviceplugin::server
