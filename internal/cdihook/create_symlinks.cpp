/*
 * Creates symbolic links inside a container's root file system from "target::link" values.
 * RunCreateSymlinks finds the root, splits each value and hands it to one LinkCreator, which turns
 * the link into a path inside the container, makes its directory under the root, clears the entry
 * and places the link. ChangeRoot and RelativePath do the path arithmetic on text alone, without
 * touching the file system. A link that fails is logged and the next one is tried; only a
 * container root that cannot be determined, or is empty, fails the command.
 */
#include "internal/cdihook/create_symlinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/base/system_error.h"
#include "internal/cdihook/container.h"
#include "internal/cli/action.h"
#include "internal/securejoin/in_root.h"

namespace vxu::cdihook {
namespace {

// Empty pieces are kept: "" gives one empty part and "a::b::" gives "a", "b", "", so callers can
// count parts to judge the form. `separator` must not be empty, or the search would never advance.
std::vector<std::string> splitAt(const std::string& text, std::string_view separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos;
       start = at + separator.size()) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Both "/" and "." give no elements, so RelativePath can treat either as a base with nothing to
// climb out of.
std::vector<std::string> elements(const std::string& cleanPath) {
  std::vector<std::string> out;
  for (auto& element : splitAt(cleanPath, "/")) {
    if (!element.empty() && element != ".")
      out.push_back(std::move(element));
  }
  return out;
}

// Where the link goes: its path as seen inside the container (relative ones too, and ".." never
// above "/"), cleaned, so that it holds no "..".
Result<std::string> linkPathInContainer(const std::string& hostRoot, const std::string& link) {
  // Fails when `hostRoot` is a relative path and the link an absolute one, since neither can be
  // expressed through the other.
  auto inContainer = ChangeRoot(hostRoot, "/", link);
  if (!inContainer)
    return inContainer;
  // The added "/" anchors relative links before cleaning: "../../etc/a" becomes "/../../etc/a" and
  // then "/etc/a".
  std::string path = CleanPath("/" + *inContainer);
  // A link such as "" or "/.." cleans to "/", which leaves no entry name to create and would make
  // the root itself the thing to replace.
  if (path == "/")
    return Fail(Errorf("the link {} names the container root", link));
  return path;
}

// `shown` is the full path for the error text only; the link is made as `name` under the
// descriptor `directory`. A call interrupted by a signal is repeated.
Result<> createSymlinkAt(const std::string& target, int directory, const std::string& name,
                         const std::string& shown) {
  while (::symlinkat(target.c_str(), directory, name.c_str()) != 0) {
    if (errno == EINTR)
      continue;
    return Fail(Errorf("failed to create symlink: {}",
                       SystemError("symlink", target + " " + shown, errno)));
  }
  return {};
}

class LinkCreator {
 public:
  LinkCreator(const CreateSymlinksOptions& options, Result<securejoin::Root> root,
              std::string rootPath, const logger::Logger& logger)
      : hostRoot_(options.HostRoot),
        root_(std::move(root)),
        rootPath_(std::move(rootPath)),
        logger_(logger) {}

  // `target` is stored in the link exactly as given. Its translated form serves the log alone, so
  // a target that cannot be translated brings a warning and the link is still made.
  Result<> createLink(const std::string& target, const std::string& link) {
    auto path = linkPathInContainer(hostRoot_, link);
    if (!path) {
      logger_.Warningf("Failed to resolve path for link {} relative to {}: {}", link, rootPath_,
                       path.error());
      return Fail(path.error());
    }
    const std::string linkPath = JoinPath({rootPath_, *path});
    // The key is the cleaned path, so "/a//b" and "/a/b" are one link. The first request that
    // succeeds wins, even if a later one names another target; without this check the later one
    // would replace it.
    if (created_.contains(linkPath)) {
      logger_.Debugf("Link {} already created", linkPath);
      return {};
    }
    auto targetPath = ChangeRoot(hostRoot_, "/", target);
    if (!targetPath) {
      logger_.Warningf("Failed to resolve path for target {} relative to {}: {}", target, "/",
                       targetPath.error());
    }
    logger_.Infof("Symlinking {} to {}", linkPath, targetPath.value_or(""));
    // A root that failed to open is reported here for each link, so it ends up as a warning per
    // link and not as a failure of the hook.
    if (!root_)
      return Fail(root_.error());

    // The directory is resolved inside the root once; the entry is replaced and the link made
    // through its descriptor, so a directory on the way that is swapped for a link meanwhile
    // cannot move them out of the root.
    auto directory = root_->MakeDirectories(DirPath(*path), 0755);
    if (!directory)
      return Fail(Errorf("failed to create directory: {}", directory.error()));
    const std::string name = BasePath(*path);
    // Whatever is at the link path, a symbolic link included, is replaced; a link is removed
    // itself, never what it points to.
    struct stat status {};
    // When this call fails, usually because nothing is there, nothing is removed, and symlinkat
    // reports any real trouble with the directory.
    if (::fstatat(directory->Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      if (auto removed = securejoin::RemoveAllAt(directory->Get(), name, linkPath); !removed)
        return removed;
      // Kept as written (lower case, also for files and links): log readers match it.
      logger_.Infof("remove dir {}", linkPath);
    }
    // Must follow the removal: symlinkat does not overwrite and fails with EEXIST on an existing
    // entry.
    if (auto made = createSymlinkAt(target, directory->Get(), name, linkPath); !made)
      return made;
    // Recorded only after success, so a repeated request for a link that failed is tried again.
    created_.insert(linkPath);
    return {};
  }

 private:
  std::string hostRoot_;
  Result<securejoin::Root> root_;
  std::string rootPath_;
  // Held by reference: the logger must outlive this object.
  const logger::Logger& logger_;
  std::set<std::string> created_;
};

}  // namespace

// Drops the leading elements both paths share, climbs out of what is left of the base and descends
// into the rest of the target: from "/a/b" to "/a/c/d" one element is shared, "b" gives "..", and
// the result is "../c/d".
Result<std::string> RelativePath(const std::string& base, const std::string& target) {
  const std::string cleanBase = CleanPath(base);
  const std::string cleanTarget = CleanPath(target);
  if (cleanBase == cleanTarget)
    return std::string(".");
  const auto cannot = [&] {
    // Kept as written (Go's path library's text): log readers match the hook's warnings.
    return Fail(Errorf("Rel: can't make {} relative to {}", target, base));
  };
  // An absolute and a relative path have no known common starting point.
  if (cleanBase.starts_with('/') != cleanTarget.starts_with('/'))
    return cannot();
  const auto baseElements = elements(cleanBase);
  const auto targetElements = elements(cleanTarget);
  size_t common = 0;
  while (common < baseElements.size() && common < targetElements.size() &&
         baseElements[common] == targetElements[common]) {
    ++common;
  }
  // Climbing out of ".." would need the name of a directory the text does not give, as from "../x"
  // to "y". Cleaning leaves ".." only at the front, so testing the first unshared element is
  // enough.
  if (common < baseElements.size() && baseElements[common] == "..")
    return cannot();
  std::vector<std::string> relative(baseElements.size() - common, "..");
  relative.insert(relative.end(), targetElements.begin() + common, targetElements.end());
  std::string out;
  for (const auto& element : relative)
    out += (out.empty() ? "" : "/") + element;
  return out;
}

// Relative paths come back unchanged and uncleaned. With `newRoot` "/", "/host/usr/a" under the
// current root "/host" becomes "/usr/a"; "/usr/a", which lies outside it, gives "../usr/a" and is
// also cleaned to "/usr/a", because ".." cannot climb above "/".
Result<std::string> ChangeRoot(const std::string& currentRoot, const std::string& newRoot,
                               const std::string& path) {
  if (!path.starts_with('/'))
    return path;
  std::string relative = path;
  if (!currentRoot.empty()) {
    auto rel = RelativePath(currentRoot, path);
    if (!rel)
      return rel;
    relative = *std::move(rel);
  }
  return JoinPath({newRoot, relative});
}

Result<> RunCreateSymlinks(const CreateSymlinksOptions& options, const logger::Logger& logger) {
  auto root = GetContainerRoot(options.ContainerSpec);
  if (!root)
    return Fail(root.error());
  // Without a root the links would land in the host's own file system.
  if (root->empty())
    return Fail(Error("empty container root detected"));
  // One creator serves all values, so the root is opened once and repeated links are recognised
  // across them.
  LinkCreator creator(options, securejoin::Root::Open(*root), *root, logger);
  for (const auto& value : options.Links) {
    const auto parts = splitAt(value, "::");
    // Exactly one "::" is accepted: "a" and "a::b::c" are both logged and skipped.
    if (parts.size() != 2) {
      logger.Warningf("Invalid link specification {}", value);
      continue;
    }
    if (auto created = creator.createLink(parts[0], parts[1]); !created) {
      logger.Warningf("Failed to create link {}: {}", GoList(parts), created.error());
    }
  }
  return {};
}

void AddCreateSymlinksCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger) {
  CLI::App& command = *parent.add_subcommand(
      createSymlinksCommand,
      "A hook to create symlinks in the container. This can be used to process CSV mount specs");
  // Parsing writes into these fields after this function has returned; the action's copy of the
  // pointer keeps them alive until it runs.
  auto options = std::make_shared<CreateSymlinksOptions>();
  command.add_option("--host-root", options->HostRoot,
                     "The root on the host filesystem to use to resolve symlinks");
  // Each --link takes a single value; otherwise a list option would also take the words that
  // follow it as links.
  command
      .add_option("--link", options->Links,
                  "Specify a specific link to create. The link is specified as target::link")
      ->allow_extra_args(false);
  AddContainerSpecOption(command, options->ContainerSpec);
  cli::SetAction(command, [options, logger] { return RunCreateSymlinks(*options, *logger); });
}

}  // namespace vxu::cdihook
