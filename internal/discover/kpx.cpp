#include "internal/discover/kpx.h"

#include <filesystem>

#include "internal/discover/cache.h"
#include "internal/discover/filter.h"
#include "internal/discover/hooks.h"
#include "internal/discover/list.h"
#include "internal/discover/mounts.h"
#include "internal/discover/user_group.h"
#include "internal/lookup/file.h"

namespace vxu::discover {
namespace {

constexpr const char* localTarvex = "/usr/local/tarvex";

}  // namespace

Hook TrackerReleaseHook(const std::string& hookPath, const std::string& containerID) {
  return Hook{"poststop", hookPath, {"vxu-ctk", "vxu-tracker", "release", containerID}};
}

DiscoverPtr NewDRMNodesDiscoverer(std::shared_ptr<const logger::Logger> logger,
                                  std::set<std::string> selectedNodes, const std::string& devRoot) {
  // Results follow the pattern order, card nodes before render nodes. With devRoot "/run/drv", the
  // host node "/run/drv/dev/dri/card1" has the container path "/dev/dri/card1", and that is the
  // text looked up in selectedNodes.
  auto nodes = NewCharDeviceDiscoverer(logger, devRoot, {"/dev/dri/card*", "/dev/dri/renderD*"});
  // Remembered: the by-path hook asks for the same devices after the container's edits have, and
  // the nodes are then neither searched nor logged a second time.
  return NewCache(
      NewFiltered(logger, std::move(nodes), SelectDeviceByPath(std::move(selectedNodes))));
}

DiscoverPtr NewMOFEDDiscoverer(std::shared_ptr<const logger::Logger> logger,
                               const std::string& driverRoot) {
  return NewCharDeviceDiscoverer(std::move(logger), driverRoot,
                                 {"/dev/infiniband/uverbs*", "/dev/infiniband/rdma_cm"});
}

DiscoverPtr NewCommonKPXDiscoverer(std::shared_ptr<const logger::Logger> logger,
                                   const std::string& hookPath, const lookup::root::Driver& driver,
                                   bool mountTarvex,
                                   const std::optional<std::string>& releaseContainerID) {
  std::vector<DiscoverPtr> members;
  members.push_back(
      NewCharDeviceDiscoverer(logger, driver.Root, {"/dev/kfd", "/dev/mkfd", "/dev/mem"}));

  auto tarvexLocator = lookup::NewDirectoryLocator(
      {.logger = logger, .searchPaths = {"/usr/local", "/opt"}, .count = 1});
  std::vector<std::string> tarvex;
  if (mountTarvex)
    tarvex.push_back("tarvex");
  members.push_back(NewMounts(logger, std::move(tarvexLocator), driver.Root, std::move(tarvex)));

  members.push_back(NewUserGroupDiscover(logger, {}));

  // Checked on the real root: the link is made inside the container, whatever the driver root.
  std::error_code error;
  if (std::filesystem::is_directory(localTarvex, error)) {
    members.push_back(
        NewHookDiscoverer(CreateSymlinkHook(hookPath, {"/usr/local/tarvex::/opt/tarvex"})));
  }
  if (releaseContainerID) {
    members.push_back(NewHookDiscoverer(TrackerReleaseHook(hookPath, *releaseContainerID)));
  }
  return NewList(std::move(members));
}

}  // namespace vxu::discover
