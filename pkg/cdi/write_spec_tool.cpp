// Writes a CDI specification of one device through the library's writer, for end-to-end tests
// that hand the file to a real container engine.
//
//   cdi_write_spec_tool OUTPUT KIND DEVICE CONTAINER_PATH[:HOST_PATH]... [--env NAME=VALUE]...
#include <cstdio>
#include <string>
#include <string_view>

#include "pkg/cdi/version.h"
#include "pkg/cdi/writer.h"

namespace {

vxu::cdi::DeviceNode nodeOf(std::string_view arg) {
  vxu::cdi::DeviceNode node;
  const auto colon = arg.find(':');
  node.path = std::string(arg.substr(0, colon));
  if (colon != std::string_view::npos)
    node.hostPath = std::string(arg.substr(colon + 1));
  return node;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: %s OUTPUT KIND DEVICE CONTAINER_PATH[:HOST_PATH]... "
                 "[--env NAME=VALUE]...\n",
                 argv[0]);
    return 2;
  }
  vxu::cdi::Spec spec;
  spec.kind = argv[2];
  vxu::cdi::Device device;
  device.name = argv[3];
  for (int i = 4; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--env" && i + 1 < argc) {
      spec.containerEdits.env.emplace_back(argv[++i]);
    } else {
      device.containerEdits.deviceNodes.push_back(nodeOf(arg));
    }
  }
  spec.devices.push_back(std::move(device));
  spec.cdiVersion = vxu::cdi::MinimumRequiredVersion(spec);
  if (auto written = vxu::cdi::WriteSpecFile(spec, argv[1]); !written) {
    std::fprintf(stderr, "%s\n", written.error().Text().c_str());
    return 1;
  }
  return 0;
}
