#include "internal/discover/by_path.h"

#include <set>

#include "internal/discover/hooks.h"
#include "internal/lookup/file.h"
#include "internal/lookup/path.h"
#include "internal/symlinks/symlinks.h"

namespace vxu::discover {

ByPathLinks::ByPathLinks(std::shared_ptr<const logger::Logger> logger, std::string devRoot)
    : logger_(std::move(logger)), devRoot_(std::move(devRoot)) {}

const std::vector<ByPathLinks::Link>& ByPathLinks::Get() const {
  std::call_once(read_, [this] {
    const auto locator = lookup::newFileLocator({.logger = logger_, .root = devRoot_});
    const auto candidates = locator->Locate("/dev/dri/by-path/pci-*-*");
    if (!candidates) {
      logger_->Warningf("Failed to locate by-path links: {}; ignoring", candidates.error());
      return;
    }
    for (const auto& link : *candidates) {
      auto target = symlinks::ReadLink(link);
      if (!target) {
        logger_->Warningf("Failed to evaluate symlink {}; ignoring", link);
        continue;
      }
      links_.push_back(Link{link, std::move(*target)});
    }
  });
  return links_;
}

DrmDevicesByPath::DrmDevicesByPath(std::shared_ptr<const logger::Logger> logger,
                                   std::string zmrCDIHookPath, std::string devRoot,
                                   DiscoverPtr devicesFrom,
                                   std::shared_ptr<const ByPathLinks> links)
    : logger_(std::move(logger)),
      zmrCDIHookPath_(std::move(zmrCDIHookPath)),
      devicesFrom_(std::move(devicesFrom)),
      links_(links ? std::move(links) : std::make_shared<const ByPathLinks>(logger_, devRoot)) {}

Result<std::vector<Hook>> DrmDevicesByPath::Hooks() const {
  const auto devices = devicesFrom_->Devices();
  if (!devices) {
    return Fail(Wrapf("failed to discover devices for by-path symlinks: {}", devices.error()));
  }
  if (devices->empty())
    return std::vector<Hook>{};
  const auto links = getSpecificLinkArgs(*devices);
  if (!links)
    return Fail(Wrapf("failed to determine specific links: {}", links.error()));
  if (links->empty())
    return std::vector<Hook>{};
  return std::vector<Hook>{CreateSymlinkHook(zmrCDIHookPath_, *links)};
}

Result<std::vector<std::string>> DrmDevicesByPath::getSpecificLinkArgs(
    const std::vector<Device>& devices) const {
  std::set<std::string> nodeNames;
  for (const auto& device : devices)
    nodeNames.insert(lookup::BasePath(device.HostPath));

  std::vector<std::string> links;
  for (const auto& [link, target] : links_->Get()) {
    if (nodeNames.contains(lookup::BasePath(target))) {
      logger_->Debugf("adding device symlink {} -> {}", link, target);
      links.push_back(target + "::" + link);
    }
  }
  return links;
}

}  // namespace vxu::discover
