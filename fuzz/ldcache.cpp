// The dynamic-linker cache of a root file system, read by the library locator of a driver root.
// Every path it gives must lie inside the root and not be a link itself, whatever the
// cache's entries and the links they lead through claim. (Directories on the way are the host's
// own, as the dynamic linker would see them under that root.)
#include "internal/ldcache/ldcache.h"

#include <sys/stat.h>

#include "fuzz/check.h"
#include "fuzz/fixed_tree.h"
#include "fuzz/scratch_dir.h"
#include "internal/logger/recorder.h"

using vxu::fuzz::Require;

namespace {

const std::string& hostRoot() {
  static const std::string root =
      vxu::fuzz::MakeFixedTree("root", {{"etc/", ""},
                                        {"lib/x86_64-linux-gnu/libvxu.so.1", ""},
                                        {"lib/x86_64-linux-gnu/libvxu.so", "libvxu.so.1"},
                                        {"lib/libc.so.6", ""},
                                        {"lib64", "lib"},
                                        {"lib/libout.so", "/etc/passwd"},
                                        {"lib/libup.so", "../../../../../etc/hostname"},
                                        {"lib/libloop.so", "libloop.so"}});
  return root;
}

void requireInside(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    Require(path == hostRoot() || path.starts_with(hostRoot() + "/"),
            "a cached library lies inside the root");
    struct stat info {};
    Require(::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode),
            "a cached library is resolved beyond its links");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = hostRoot();
  vxu::fuzz::WriteScratchFile("root/etc/ld.so.cache", data, size);
  const auto cache = vxu::ldcache::New(std::make_shared<vxu::logger::Recorder>(), root);
  if (!cache)
    return 0;
  const auto all = (*cache)->List();
  requireInside(all.lib32);
  requireInside(all.lib64);
  const auto found = (*cache)->Lookup({"libvxu", "libc.so"});
  requireInside(found.lib32);
  requireInside(found.lib64);
  return 0;
}
