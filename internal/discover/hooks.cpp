#include "internal/discover/hooks.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "internal/base/path.h"

namespace vxu::discover {
namespace {

constexpr std::string_view createContainer = "createContainer";
constexpr std::string_view createSymlinks = "create-symlinks";
constexpr std::string_view linkFlag = "--link";

class HookDiscoverer : public None {
 public:
  explicit HookDiscoverer(Hook hook) : hook_(std::move(hook)) {}
  Result<std::vector<Hook>> Hooks() const override { return std::vector<Hook>{hook_}; }

 private:
  Hook hook_;
};

// The number of leading arguments of a create-symlinks hook as `CreateSymlinkHook` makes it (the
// program's, then "--link" and a value per link); none for any other hook.
std::optional<size_t> symlinkHookLeadingArgs(const Hook& hook) {
  if (hook.Lifecycle != createContainer)
    return std::nullopt;
  const auto leading = CdiHook{hook.Path}.requiredArgs(createSymlinks);
  if (hook.Args.size() <= leading.size() || (hook.Args.size() - leading.size()) % 2 != 0 ||
      !std::equal(leading.begin(), leading.end(), hook.Args.begin())) {
    return std::nullopt;
  }
  for (size_t flag = leading.size(); flag < hook.Args.size(); flag += 2) {
    if (hook.Args[flag] != linkFlag)
      return std::nullopt;
  }
  return leading.size();
}

// The path in the container that the hook program makes for each well-formed link value
// ("target::link"), as it compares them to make each path once.
std::set<std::string> linkPathsOf(const Hook& hook, size_t leading) {
  std::set<std::string> paths;
  for (size_t value = leading + 1; value < hook.Args.size(); value += 2) {
    const std::string_view link = hook.Args[value];
    const size_t separator = link.find("::");
    if (separator != std::string_view::npos &&
        link.find("::", separator + 2) == std::string_view::npos) {
      paths.insert(CleanPath("/" + std::string(link.substr(separator + 2))));
    }
  }
  return paths;
}

class JoinedSymlinkHooks : public Discover {
 public:
  explicit JoinedSymlinkHooks(DiscoverPtr inner) : inner_(std::move(inner)) {}

  Result<std::vector<uint32_t>> AdditionalGIDs() const override { return inner_->AdditionalGIDs(); }
  Result<std::vector<Device>> Devices() const override { return inner_->Devices(); }
  Result<std::vector<Mount>> Mounts() const override { return inner_->Mounts(); }

  Result<std::vector<Hook>> Hooks() const override {
    auto hooks = inner_->Hooks();
    if (!hooks)
      return hooks;
    std::vector<Hook> joined;
    // The last createContainer hook so far, while it is a create-symlinks hook, and its paths.
    std::optional<size_t> open;
    std::set<std::string> openPaths;
    for (auto& hook : *hooks) {
      if (hook.Lifecycle != createContainer) {
        joined.push_back(std::move(hook));
        continue;
      }
      const auto leading = symlinkHookLeadingArgs(hook);
      if (!leading) {
        open.reset();
        joined.push_back(std::move(hook));
        continue;
      }
      auto paths = linkPathsOf(hook, *leading);
      if (open && joined[*open].Path == hook.Path &&
          std::ranges::none_of(paths, [&](const auto& path) { return openPaths.contains(path); })) {
        auto& into = joined[*open].Args;
        into.insert(into.end(), std::make_move_iterator(hook.Args.begin() + *leading),
                    std::make_move_iterator(hook.Args.end()));
        openPaths.merge(paths);
        continue;
      }
      open = joined.size();
      openPaths = std::move(paths);
      joined.push_back(std::move(hook));
    }
    return joined;
  }

 private:
  DiscoverPtr inner_;
};

}  // namespace

DiscoverPtr NewHookDiscoverer(Hook hook) {
  return std::make_shared<HookDiscoverer>(std::move(hook));
}

DiscoverPtr NewJoinedSymlinkHooks(DiscoverPtr discoverer) {
  return std::make_shared<JoinedSymlinkHooks>(std::move(discoverer));
}

std::vector<std::string> CdiHook::requiredArgs(std::string_view subcommand) const {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name == "vxu-ctk")
    return {name, "hook", std::string(subcommand)};
  return {name, std::string(subcommand)};
}

Hook CreateSymlinkHook(const std::string& hookPath, const std::vector<std::string>& links) {
  if (links.empty())
    return Hook{};
  Hook hook{std::string(createContainer), hookPath, CdiHook{hookPath}.requiredArgs(createSymlinks)};
  for (const auto& link : links) {
    hook.Args.push_back(std::string(linkFlag));
    hook.Args.push_back(link);
  }
  return hook;
}

}  // namespace vxu::discover
