#include "internal/discover/hooks.h"

#include <filesystem>

namespace vxu::discover {
namespace {

class HookDiscoverer : public None {
 public:
  explicit HookDiscoverer(Hook hook) : hook_(std::move(hook)) {}
  Result<std::vector<Hook>> Hooks() const override { return std::vector<Hook>{hook_}; }

 private:
  Hook hook_;
};

}  // namespace

DiscoverPtr NewHookDiscoverer(Hook hook) {
  return std::make_shared<HookDiscoverer>(std::move(hook));
}

std::vector<std::string> CdiHook::RequiredArgs(std::string_view subcommand) const {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name == "vxu-ctk")
    return {name, "hook", std::string(subcommand)};
  return {name, std::string(subcommand)};
}

Hook CreateSymlinkHook(const std::string& hookPath, const std::vector<std::string>& links) {
  if (links.empty())
    return Hook{};
  Hook hook{"createContainer", hookPath, CdiHook{hookPath}.RequiredArgs("create-symlinks")};
  for (const auto& link : links) {
    hook.Args.push_back("--link");
    hook.Args.push_back(link);
  }
  return hook;
}

}  // namespace vxu::discover
