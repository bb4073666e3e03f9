// Secure path resolution inside a container's root file system, as the hook programs and the
// copy modifier run it on paths from specifications: whatever the path, the result stays inside
// the root, here a small tree whose links point outside it in every way a link can.
#include "internal/securejoin/securejoin.h"

#include "fuzz/check.h"
#include "fuzz/fixed_tree.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = containerRoot();
  const std::string path(reinterpret_cast<const char*>(data), size);
  const auto joined = vxu::securejoin::SecureJoinVFS(root, path);
  if (!joined)
    return 0;
  vxu::fuzz::Require(vxu::fuzz::StaysInside(root, *joined), "the resolved path stays in the root");
  return 0;
}
