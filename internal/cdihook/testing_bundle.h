// For tests of the hooks: a bundle in a temporary tree whose config.json names the root "rootfs",
// a state file naming the bundle, and a sibling directory "outside" that stands for the host
// beyond the root and must never change.
#pragma once

#include <filesystem>
#include <string>

#include "internal/testsupport/temp_tree.h"

namespace vxu::cdihook::testing {

class TestBundle {
 public:
  TestBundle() {
    tree_.MakeDir("bundle/rootfs");
    tree_.MakeDir("outside");
    tree_.WriteFile("bundle/config.json", R"({"ociVersion":"1.0.2","root":{"path":"rootfs"}})");
    tree_.WriteFile("state.json",
                    R"({"ociVersion":"1.0.2","id":"c1","status":"creating","bundle":")" +
                        tree_.Path("bundle") + R"("})");
  }

  std::string Root() const { return tree_.Path("bundle/rootfs"); }
  std::string Outside() const { return tree_.Path("outside"); }
  std::string StateFile() const { return tree_.Path("state.json"); }
  std::filesystem::path Dir() const { return tree_.Root(); }

 private:
  testsupport::TempTree tree_;
};

}  // namespace vxu::cdihook::testing
