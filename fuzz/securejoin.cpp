// Secure path resolution inside a container's root file system, as the hook programs and the
// copy modifier run it on paths from specifications: whatever the path, the result stays inside
// the root, here a small tree whose links point outside it in every way a link can.
#include "internal/securejoin/securejoin.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "fuzz/check.h"
#include "fuzz/fixed_tree.h"
#include "internal/securejoin/in_root.h"

namespace {

const std::string& containerRoot() {
  static const std::string root = [] {
    const std::string outside = vxu::fuzz::MakeFixedTree("outside", {{"secret", ""}});
    return vxu::fuzz::MakeFixedTree("root", {{"etc/passwd", ""},
                                             {"usr/lib/", ""},
                                             {"usr/lib64", "lib"},
                                             {"abs", outside},
                                             {"abs-secret", outside + "/secret"},
                                             {"up", "../../.."},
                                             {"etc/up", "../../outside"},
                                             {"usr/lib/deep", "../../../../../../outside/secret"},
                                             {"loop", "loop"},
                                             {"ping", "pong/x"},
                                             {"pong", "ping/y"},
                                             {"dot", "."},
                                             {"slash", "/"},
                                             {"empty-parent", "../"},
                                             {"passwd", "/etc/passwd"}});
  }();
  return root;
}

// The path the kernel gives the descriptor: where it really is, whatever the way there.
std::string whereItIs(int fd) {
  std::string target(PATH_MAX, '\0');
  const auto link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  vxu::fuzz::Require(length > 0, "the descriptor's path can be read");
  target.resize(static_cast<size_t>(length));
  return target;
}

// The descriptor resolution that the hooks and the copy modifier use, by the kernel and by the
// walk of descriptors that kernels without openat2 get.
void resolveByDescriptors(const std::string& root, const std::string& path) {
  using vxu::securejoin::Resolution;
  for (const auto resolution : {Resolution::Kernel, Resolution::Walk}) {
    const auto opened = vxu::securejoin::Root::Open(root, {.resolution = resolution});
    vxu::fuzz::Require(opened.has_value(), "the root opens");
    const auto resolved = opened->Resolve(path);
    if (!resolved)
      continue;
    // The kernel names the descriptor by its absolute path, with no link on the way.
    static const std::string absoluteRoot = std::filesystem::canonical(root).string();
    const std::string where = whereItIs(resolved->Get());
    vxu::fuzz::Require(where == absoluteRoot || where.starts_with(absoluteRoot + "/"),
                       "the descriptor stays in the root");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = containerRoot();
  const std::string path(reinterpret_cast<const char*>(data), size);
  if (const auto joined = vxu::securejoin::SecureJoinVFS(root, path))
    vxu::fuzz::Require(vxu::fuzz::StaysInside(root, *joined),
                       "the resolved path stays in the root");
  resolveByDescriptors(root, path);
  return 0;
}
