// vxu-container-runtime: started by a container engine in place of the low-level runtime, with the
// low-level runtime's command line.
#include <cstdlib>
#include <string>
#include <vector>

#include "cmd/vxu-container-runtime/release_devices.h"
#include "internal/runtime/runtime.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const auto runtime = vxu::runtime::New();
  if (runtime->Run(args))
    return EXIT_SUCCESS;
  vxu::cmd::releaseAfterFailure(args);
  return EXIT_FAILURE;
}
