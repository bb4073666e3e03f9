// Registration with the kubelet: one Register call on kubelet.sock naming the plugin's socket and
// resource. The kubelet's socket is checked before it is dialled, and the call has a deadline, so
// a kubelet that is not there, not a socket or not answering is an error naming that, never a
// wait without end.
#pragma once

#include <chrono>
#include <string>

#include "internal/base/error.h"

namespace vxu::deviceplugin::server {

inline constexpr std::string_view ApiVersion = "v1beta1";
inline constexpr std::string_view KubeletSocketName = "kubelet.sock";

struct RegistrationRequest {
  std::string kubeletSocket;  // path of kubelet.sock
  std::string endpoint;       // the file name of the plugin's socket in the same directory
  std::string resourceName;
  std::chrono::milliseconds timeout = std::chrono::seconds(5);
};

// The cause of an error when the kubelet answered and refused the registration (an unsupported
// version, a resource name another plugin holds): trying again would not help.
const Error& ErrRegistrationRefused();

Result<> RegisterWithKubelet(const RegistrationRequest& request);

}  // namespace vxu::deviceplugin::server
