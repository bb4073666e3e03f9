/*
 * Turns names or patterns into host paths through a locator, and those into mounts or devices. The
 * shared search in locate() resolves each path with hostPathOf, drops repeats, derives the
 * container path and remembers a non-empty outcome. Subclasses change only how a located path is
 * resolved, the mount options, or the kind of value made from each entry. Candidates that are not
 * found are logged and passed over, so a query can succeed with fewer entries than were asked for,
 * or with none.
 */
#include "internal/discover/mounts.h"

#include <set>

#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/lookup/file.h"
#include "internal/symlinks/symlinks.h"

namespace vxu::discover {

LocatedMounts::LocatedMounts(std::shared_ptr<const logger::Logger> logger,
                             std::shared_ptr<const lookup::Locator> lookup, std::string root,
                             std::vector<std::string> required)
    : logger_(std::move(logger)),
      lookup_(std::move(lookup)),
      root_(std::move(root)),
      required_(std::move(required)) {}

std::optional<std::string> LocatedMounts::hostPathOf(const std::string& located) const {
  return located;
}

std::vector<std::string> LocatedMounts::mountOptions() const {
  return {"ro", "nosuid", "nodev", "bind"};
}

std::string LocatedMounts::relativeTo(const std::string& path) const {
  // Removing "/" as a prefix would turn "/opt/x" into the relative "opt/x".
  if (root_ == "/")
    return path;
  // A plain text prefix, as the paths were found by prefixing the root's text.
  if (path.starts_with(root_) && path.size() > root_.size())
    return path.substr(root_.size());
  return path;
}

Result<LocatedMounts::LocatedList> LocatedMounts::locate() const {
  if (!lookup_)
    return Fail(Error("no lookup defined"));
  // Held for the whole search, so concurrent first queries search once and the later one gets the
  // remembered list. hostPathOf runs under this lock and must not call locate(), as the mutex is
  // not recursive.
  std::lock_guard lock(mutex_);
  if (cache_) {
    logger_->Debugf("returning cached mounts");
    return cache_;
  }
  logger_->Infof("Locating {} in {}", GoList(required_), root_);

  std::vector<Located> selected;
  // Spans all candidates, so a path matched by two patterns is mounted once, at the place of its
  // first match.
  std::set<std::string> selectedHostPaths;
  for (const auto& candidate : required_) {
    logger_->Infof("Locating {}", candidate);
    const auto located = lookup_->Locate(candidate);
    if (!located) {
      logger_->Warningf("Could not locate {}: {}", candidate, located.error());
      continue;
    }
    if (located->empty()) {
      logger_->Warningf("Missing {}", candidate);
      continue;
    }
    if (logger_->Enabled(logger::Level::Debug))  // the list is built only for a kept line
      logger_->Debugf("Located {} as {}", candidate, GoList(*located));
    for (const auto& path : *located) {
      auto hostPath = hostPathOf(path);
      if (!hostPath)
        continue;
      // Compared after hostPathOf, so two links that resolve to the same directory also count as
      // one.
      if (!selectedHostPaths.insert(*hostPath).second) {
        logger_->Debugf("Skipping duplicate mount {}", *hostPath);
        continue;
      }
      // Derived from the resolved path: with root "/run/drv", "/run/drv/opt/tarvex" becomes
      // "/opt/tarvex".
      std::string containerPath = relativeTo(*hostPath);
      logger_->Infof("Selecting {} as {}", *hostPath, containerPath);
      selected.push_back({.hostPath = std::move(*hostPath), .path = std::move(containerPath)});
    }
  }
  auto found = std::make_shared<const std::vector<Located>>(std::move(selected));
  // An empty result is searched for again next time, so paths that appear later can still be
  // found. A partial one is kept, and its missing candidates are not looked for again.
  if (!found->empty())
    cache_ = found;
  return found;
}

Result<std::vector<Mount>> LocatedMounts::Mounts() const {
  return eachLocated<Mount>([this](const Located& located) {
    return Mount{located.hostPath, located.path, mountOptions()};
  });
}

Result<std::vector<Device>> CharDevices::Devices() const {
  // Runs on every query, remembered or not, so this line is logged again each time; the lock has
  // been released by then.
  return eachLocated<Device>([this](const Located& located) {
    // Kept as written (the discoverer's old type name): log readers match this line.
    logger_->Infof("charDevices: {} {}", located.hostPath, located.path);
    return Device{located.hostPath, located.path};
  });
}

std::optional<std::string> PciMounts::hostPathOf(const std::string& located) const {
  // Follows a single link, not a chain. Something that is not a link fails here and is left out of
  // the mounts.
  const auto target = symlinks::ReadLink(located);
  if (!target) {
    logger_->Warningf("Failed to evaluate symlink {}; ignoring", located);
    return std::nullopt;
  }
  if (target->starts_with("/"))
    return *target;
  // A relative target counts from the link's own directory: "/sys/bus/pci/devices/0000:03:00.0"
  // pointing to "../../../devices/pci0000:00/0000:03:00.0" gives
  // "/sys/devices/pci0000:00/0000:03:00.0".
  return JoinPath({DirPath(located), *target});
}

DiscoverPtr NewMounts(std::shared_ptr<const logger::Logger> logger,
                      std::shared_ptr<const lookup::Locator> lookup, const std::string& root,
                      std::vector<std::string> required) {
  // Normalized because relativeTo compares text: an empty root becomes "/", and "/run/drv/" loses
  // its final slash, which would otherwise be cut from the front of container paths.
  return std::make_shared<LocatedMounts>(std::move(logger), std::move(lookup),
                                         JoinPath({"/", root}), std::move(required));
}

std::shared_ptr<const CharDevices> NewCharDeviceDiscoverer(
    std::shared_ptr<const logger::Logger> logger, const std::string& devRoot,
    std::vector<std::string> devices) {
  // The logger is copied here, as the next statement moves it away.
  auto locator = lookup::NewCharDeviceLocator({.logger = logger, .root = devRoot});
  return std::make_shared<CharDevices>(std::move(logger), std::move(locator),
                                       JoinPath({"/", devRoot}), std::move(devices));
}

DiscoverPtr NewPCIMounts(std::shared_ptr<const logger::Logger> logger, const std::string& root,
                         std::vector<std::string> busIDs) {
  auto locator = lookup::NewDirectoryLocator(
      {.logger = logger, .searchPaths = {"/sys/bus/pci/devices"}, .count = 1});
  return std::make_shared<PciMounts>(std::move(logger), std::move(locator), root,
                                     std::move(busIDs));
}

}  // namespace vxu::discover
