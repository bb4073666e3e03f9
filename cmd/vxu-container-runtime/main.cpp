// vxu-container-runtime: started by a container engine in place of the low-level runtime, with the
// low-level runtime's command line.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cmd/vxu-container-runtime/release_devices.h"
#include "internal/runtime/runtime.h"

namespace {

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return std::string("unexpected error: ") + e.what();
  } catch (...) {
    return "unexpected error";
  }
}

// The last resort for an exception that no layer turned into an error value: it is logged where
// the runtime logs at that moment, or written to standard error before a logger exists or when
// logging fails too.
void reportUnexpected(const vxu::runtime::Logger* logger, const std::exception_ptr& failure) {
  const std::string text = describe(failure);
  try {
    if (logger != nullptr) {
      logger->Errorf("{}", text);
      return;
    }
  } catch (...) {
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::shared_ptr<vxu::runtime::Logger> logger;
  vxu::oci::ShimCommand command;
  try {
    command = vxu::oci::ParseShimCommand(std::vector<std::string>(argv, argv + argc));
    logger = vxu::runtime::NewLogger();
    const vxu::runtime::Runtime runtime({.logger = logger});
    if (runtime.Run(command))
      return EXIT_SUCCESS;
  } catch (...) {
    reportUnexpected(logger.get(), std::current_exception());
  }
  // A create that failed, by an error or by an exception, may have reserved devices already.
  try {
    vxu::cmd::ReleaseAfterFailure(command);
  } catch (...) {
    reportUnexpected(logger.get(), std::current_exception());
  }
  return EXIT_FAILURE;
}
