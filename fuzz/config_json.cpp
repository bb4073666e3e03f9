// A bundle's config.json as the runtime handles it on create: loaded, written back whole, and read
// again by the low-level runtime. What was written must load again, and a second rewrite must not
// change it further.
#include "fuzz/check.h"
#include "fuzz/scratch_dir.h"
#include "internal/oci/spec_file.h"

using vxu::fuzz::Require;

namespace {

// Loads the file at `path` and writes it back; false when it does not load.
bool loadAndRewrite(const std::string& path) {
  const auto spec = vxu::oci::NewFileSpec(path);
  if (!spec->Load())
    return false;
  Require(spec->Flush().has_value(), "a loaded specification can be written");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = vxu::fuzz::WriteScratchFile("config.json", data, size);
  if (!loadAndRewrite(path))
    return 0;
  const std::string written = vxu::fuzz::ReadWholeFile(path);
  Require(loadAndRewrite(path), "a written specification loads again");
  Require(vxu::fuzz::ReadWholeFile(path) == written, "rewriting a written specification keeps it");
  return 0;
}
