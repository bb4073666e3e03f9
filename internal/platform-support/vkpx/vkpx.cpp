#include "internal/platform-support/vkpx/vkpx.h"

#include "internal/discover/by_path.h"
#include "internal/discover/cache.h"
#include "internal/discover/list.h"
#include "internal/discover/mounts.h"
#include "internal/info/drm/drm.h"
#include "internal/logger/levelled.h"

namespace vxu::platformsupport::vkpx {
namespace {

Result<discover::DiscoverPtr> newQ7100SimVKPXDiscoverer(const options& o,
                                                        const q7100lib::device::Device& device) {
  const std::string busID = device.GetPCIBusID();
  const auto drmNodes = info::drm::GetDeviceNodesByBusID(busID);
  if (!drmNodes)
    return Fail(Wrapf("failed to determine DRM devices for {}: {}", busID, drmNodes.error()));

  auto nodes = discover::NewCharDeviceDiscoverer(o.logger, o.devRoot, *drmNodes);
  auto byPath = std::make_shared<discover::drmDevicesByPath>(o.logger, o.zmrCDIHookPath, o.devRoot,
                                                             nodes, o.byPathLinks);
  auto pciDirectory = discover::NewPCIMounts(o.logger, o.devRoot, {busID});
  return discover::NewList({std::move(nodes), std::move(byPath), std::move(pciDirectory)});
}

}  // namespace

Option WithDevRoot(std::string devRoot) {
  return [devRoot = std::move(devRoot)](options& o) { o.devRoot = devRoot; };
}

Option WithLogger(std::shared_ptr<const logger::Logger> logger) {
  return [logger = std::move(logger)](options& o) { o.logger = logger; };
}

Option WithZMRCDIHookPath(std::string path) {
  return [path = std::move(path)](options& o) { o.zmrCDIHookPath = path; };
}

Option WithByPathLinks(std::shared_ptr<const discover::ByPathLinks> links) {
  return [links = std::move(links)](options& o) { o.byPathLinks = links; };
}

Result<discover::DiscoverPtr> NewForDevice(const q7100lib::device::Device& device,
                                           const std::vector<Option>& opts) {
  options o;
  for (const auto& opt : opts)
    opt(o);
  if (!o.logger)
    o.logger = logger::Default();
  auto discoverer = newQ7100SimVKPXDiscoverer(o, device);
  if (!discoverer)
    return Fail(discoverer.error());
  return discover::NewCache(discover::NewFirstOf({std::move(*discoverer)}));
}

}  // namespace vxu::platformsupport::vkpx
