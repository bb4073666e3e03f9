#include "internal/discover/by_path.h"

#include <dirent.h>

#include <algorithm>

#include "internal/base/path.h"
#include "internal/discover/hooks.h"
#include "internal/lookup/file.h"
#include "internal/lookup/filters.h"
#include "internal/lookup/glob.h"
#include "internal/symlinks/symlinks.h"

namespace vxu::discover {

namespace {

constexpr std::string_view linkPattern = "/dev/dri/by-path/pci-*-*";

}  // namespace

ByPathLinks::ByPathLinks(std::shared_ptr<const logger::Logger> logger, std::string devRoot)
    : logger_(std::move(logger)), devRoot_(std::move(devRoot)) {}

std::vector<ByPathLinks::Link> ByPathLinks::To(const std::set<std::string>& nodeNames) const {
  const std::lock_guard lock(mutex_);
  const bool first = !read_;
  if (first) {
    read_ = true;
    read();
  }
  std::vector<Link> links;
  for (auto& entry : entries_) {
    if (nodeNames.contains(BasePath(entry.link.target)) && isFile(entry))
      links.push_back(entry.link);
  }
  if (first)
    warnWhenNoneIsAFile();
  return links;
}

void ByPathLinks::read() const {
  if (logger_->Enabled(logger::Level::Debug)) {
    // The file locator logs every link it checks: a log that keeps its lines gets them for every
    // link, as each is checked up front. Failing, it found nothing, which the caller warns about.
    const auto locator = lookup::NewFileLocator({.logger = logger_, .root = devRoot_});
    if (auto located = locator->Locate(std::string(linkPattern))) {
      for (auto& path : *located)
        entries_.push_back({.link = {.path = std::move(path)}, .isFile = true});
    }
  } else {
    // The only error is a malformed pattern, which this one is not.
    auto matches = lookup::GlobWithTypes(JoinPath({devRoot_, linkPattern}));
    for (auto& match : matches.value_or(std::vector<lookup::GlobMatch>{})) {
      // A directory itself (not a link to one) fails the file check and is no link.
      if (match.type != DT_DIR)
        entries_.push_back({.link = {.path = std::move(match.path)}});
    }
  }
  std::erase_if(entries_, [this](Entry& entry) {
    auto target = symlinks::ReadLink(entry.link.path);
    if (target) {
      entry.link.target = std::move(*target);
      return false;
    }
    // Only a path the locator would have found is worth the warning.
    if (isFile(entry))
      logger_->Warningf("Failed to evaluate symlink {}; ignoring", entry.link.path);
    return true;
  });
}

bool ByPathLinks::isFile(Entry& entry) const {
  if (!entry.isFile)
    entry.isFile = lookup::AssertFile(entry.link.path).has_value();
  anyIsAFile_ = anyIsAFile_ || *entry.isFile;
  return *entry.isFile;
}

// Without a single link that passes the file check, locating them has failed, as the file locator
// says it: the links that no device asked for are checked only now, and only until one passes.
void ByPathLinks::warnWhenNoneIsAFile() const {
  if (anyIsAFile_ || std::ranges::any_of(entries_, [this](Entry& entry) { return isFile(entry); }))
    return;
  logger_->Warningf("Failed to locate by-path links: {}; ignoring",
                    Wrapf("pattern {} {}", linkPattern, lookup::ErrNotFound()));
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
    nodeNames.insert(BasePath(device.HostPath));

  std::vector<std::string> links;
  for (const auto& [link, target] : links_->To(nodeNames)) {
    logger_->Debugf("adding device symlink {} -> {}", link, target);
    links.push_back(target + "::" + link);
  }
  return links;
}

}  // namespace vxu::discover
