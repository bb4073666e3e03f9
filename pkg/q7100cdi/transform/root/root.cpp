/*
 * Rewrites the paths in a specification so that those under one root point below another. A shared
 * base walks the device edits and then the common edits, and holds the path and argument
 * rewriting; two subclasses choose which fields belong to the host or the container side. New
 * picks the subclass, or the no-op when there is nothing to move.
 */
#include "pkg/q7100cdi/transform/root/root.h"

#include "internal/base/path.h"
#include "pkg/q7100cdi/transform/noop/noop.h"

namespace vxu::q7100cdi::transform::root {
namespace {

class RootTransformer : public Transformer {
 public:
  explicit RootTransformer(Options options) : options_(std::move(options)) {}

  Result<> Transform(cdi::Spec* spec) const override {
    if (spec == nullptr)
      return {};
    for (auto& device : spec->devices)
      transformEdits(device.containerEdits);
    transformEdits(spec->containerEdits);
    return {};
  }

 protected:
  // A path below `root` (a plain text prefix) is moved below `targetRoot`.
  std::string transformPath(const std::string& path) const {
    // With "/" moved to "/host", "/dev/kfd" loses its "/" and becomes "/host/dev/kfd", while an
    // argument such as "vxu-ctk" does not start with the root and is returned as it is.
    if (!path.starts_with(options_.root))
      return path;
    return JoinPath({options_.targetRoot, std::string_view(path).substr(options_.root.size())});
  }
  // Both sides of a "target::link" argument are paths.
  std::string transformArg(const std::string& arg) const {
    // Only the first "::" splits, and each half is tested against the root by itself.
    const auto split = arg.find("::");
    if (split == std::string::npos)
      return transformPath(arg);
    return transformPath(arg.substr(0, split)) + "::" + transformPath(arg.substr(split + 2));
  }
  void transformArgs(std::vector<std::string>& args) const {
    for (auto& arg : args)
      arg = transformArg(arg);
  }
  static bool runsInContainer(const cdi::Hook& hook) { return hook.hookName == "startContainer"; }
  // A createContainer hook is mixed: its program is treated as a host path but its arguments as
  // container paths.
  static bool hasContainerArgs(const cdi::Hook& hook) {
    return hook.hookName == "createContainer" || hook.hookName == "startContainer";
  }

  virtual void transformEdits(cdi::ContainerEdits& edits) const = 0;

  Options options_;
};

class HostRootTransformer : public RootTransformer {
 public:
  using RootTransformer::RootTransformer;

 private:
  void transformEdits(cdi::ContainerEdits& edits) const override {
    for (auto& node : edits.deviceNodes) {
      // An empty host path stands for `path`. It must be filled in before the move, since `path`
      // itself stays and the new host location would otherwise go unrecorded.
      if (node.hostPath.empty())
        node.hostPath = node.path;
      node.hostPath = transformPath(node.hostPath);
    }
    for (auto& mount : edits.mounts)
      mount.hostPath = transformPath(mount.hostPath);
    for (auto& hook : edits.hooks) {
      if (!runsInContainer(hook))
        hook.path = transformPath(hook.path);
      if (!hasContainerArgs(hook))
        transformArgs(hook.args);
    }
  }
};

// The mirror of the host side: a hook's program is moved by exactly one of the two transformers,
// and so are its arguments.
class ContainerRootTransformer : public RootTransformer {
 public:
  using RootTransformer::RootTransformer;

 private:
  void transformEdits(cdi::ContainerEdits& edits) const override {
    for (auto& node : edits.deviceNodes)
      node.path = transformPath(node.path);
    for (auto& mount : edits.mounts)
      mount.containerPath = transformPath(mount.containerPath);
    for (auto& hook : edits.hooks) {
      if (runsInContainer(hook))
        hook.path = transformPath(hook.path);
      if (hasContainerArgs(hook))
        transformArgs(hook.args);
    }
  }
};

}  // namespace

TransformerPtr New(const Options& options) {
  if (options.root == options.targetRoot)
    return std::make_shared<noop::Noop>();
  if (options.relativeTo == "container")
    return std::make_shared<ContainerRootTransformer>(options);
  return std::make_shared<HostRootTransformer>(options);
}

}  // namespace vxu::q7100cdi::transform::root
