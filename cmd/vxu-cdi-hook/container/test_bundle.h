// For tests of the hooks: a bundle in a temporary directory whose config.json names the root
// "rootfs", a state file naming the bundle, and a sibling directory "outside" that stands for the
// host beyond the root and must never change.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vxu::cdihook::container {

class TestBundle {
 public:
  TestBundle() {
    char pattern[] = "/tmp/vxu-hook-test.XXXXXX";
    dir_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(dir_ / "bundle/rootfs");
    std::filesystem::create_directories(dir_ / "outside");
    std::ofstream(dir_ / "bundle/config.json")
        << R"({"ociVersion":"1.0.2","root":{"path":"rootfs"}})";
    std::ofstream(StateFile())
        << R"({"ociVersion":"1.0.2","id":"c1","status":"creating","bundle":")"
        << (dir_ / "bundle").string() << R"("})";
  }
  ~TestBundle() { std::filesystem::remove_all(dir_); }

  std::string Root() const { return (dir_ / "bundle/rootfs").string(); }
  std::string Outside() const { return (dir_ / "outside").string(); }
  std::string StateFile() const { return (dir_ / "state.json").string(); }
  std::filesystem::path Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace vxu::cdihook::container
