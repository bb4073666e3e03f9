// The toolkit's config.toml as every program reads it, and as `vxu-ctk config` writes it back:
// the written text must read back to an equal configuration, and writing that again must give
// the same text.
#include <sstream>

#include "fuzz/check.h"
#include "fuzz/scratch_dir.h"
#include "internal/config/toml.h"

using vxu::fuzz::Require;

namespace {

vxu::Result<vxu::config::Toml> readConfigFile(std::string_view text) {
  return vxu::config::New({.configFile = vxu::fuzz::WriteScratchFile("config.toml", text)});
}

std::string save(vxu::config::Toml& tree) {
  std::ostringstream out;
  Require(tree.Save(out).has_value(), "a configuration that was read can be written");
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto tree = readConfigFile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tree)
    return 0;
  const auto record = tree->Config();
  const std::string written = save(*tree);

  auto reread = readConfigFile(written);
  Require(reread.has_value(), "a written configuration reads back");
  const auto rereadRecord = reread->Config();
  Require(rereadRecord.has_value() == record.has_value(),
          "a written configuration is accepted exactly when the original is");
  if (record)
    Require(*rereadRecord == *record, "a written configuration reads back equal");
  Require(save(*reread) == written, "writing a written configuration again keeps its text");
  return 0;
}
