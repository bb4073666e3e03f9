/*
 * Builds the discoverer for one device from its PCI bus ID. The DRM nodes are looked up at once,
 * so a failure there surfaces from NewForDevice itself; the node, by-path and PCI directory
 * discoverers are then combined into one list, and the whole is wrapped in a cache.
 */
#include "internal/platform-support/vkpx/vkpx.h"

#include "internal/discover/by_path.h"
#include "internal/discover/cache.h"
#include "internal/discover/list.h"
#include "internal/discover/mounts.h"
#include "internal/info/drm/drm.h"
#include "internal/logger/levelled.h"

namespace vxu::platformsupport::vkpx {
namespace {

Result<discover::DiscoverPtr> newQ7100SimVKPXDiscoverer(const Options& o,
                                                        const q7100lib::device::Device& device) {
  const std::string busID = device.GetPCIBusID();
  const auto drmNodes = info::drm::GetDeviceNodesByBusID(busID);
  if (!drmNodes)
    return Fail(Wrapf("failed to determine DRM devices for {}: {}", busID, drmNodes.error()));

  // Remembered: the device's edits and its by-path hook both ask for its nodes.
  auto nodes =
      discover::NewCache(discover::NewCharDeviceDiscoverer(o.logger, o.devRoot, *drmNodes));
  auto byPath = std::make_shared<discover::DrmDevicesByPath>(o.logger, o.zmrCDIHookPath, o.devRoot,
                                                             nodes, o.byPathLinks);
  auto pciDirectory = discover::NewPCIMounts(o.logger, o.devRoot, {busID});
  // `nodes` may be moved only here, after byPath has received it; moving it earlier would leave
  // the hook with an emptied pointer.
  return discover::NewList({std::move(nodes), std::move(byPath), std::move(pciDirectory)});
}

}  // namespace

Result<discover::DiscoverPtr> NewForDevice(const q7100lib::device::Device& device,
                                           Options options) {
  // A caller can pass null explicitly, so the default is filled in before the logger is handed to
  // the discoverers.
  if (!options.logger)
    options.logger = logger::Default();
  auto discoverer = newQ7100SimVKPXDiscoverer(options, device);
  if (!discoverer)
    return Fail(discoverer.error());
  return discover::NewCache(discover::NewFirstOf({std::move(*discoverer)}));
}

}  // namespace vxu::platformsupport::vkpx
