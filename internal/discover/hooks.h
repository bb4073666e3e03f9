// OCI hooks as discoverers, and the command lines of hooks that run the hook program (either
// `vxu-cdi-hook` or `vxu-ctk hook`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/discover/discover.h"

namespace vxu::discover {

// A discoverer whose only finding is `hook`.
DiscoverPtr NewHookDiscoverer(Hook hook);

// The hook program found at a path.
struct CdiHook {
  std::string path;

  // The leading arguments of a hook running `subcommand`: the program's file name, then "hook"
  // when that name is exactly "vxu-ctk", then the subcommand.
  std::vector<std::string> RequiredArgs(std::string_view subcommand) const;
};

// The createContainer hook that makes the given links ("target::link") inside the container; the
// empty hook (every field empty, meaning no hook) when there are no links.
Hook CreateSymlinkHook(const std::string& hookPath, const std::vector<std::string>& links);

}  // namespace vxu::discover
