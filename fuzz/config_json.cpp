// A bundle's config.json as the runtime handles it on create: loaded, changed, written back whole,
// and read again by the low-level runtime. What was written must load again, and a second change
// of the same member must change nothing else in the text.
#include <string>

#include "fuzz/check.h"
#include "fuzz/scratch_dir.h"
#include "internal/oci/spec_file.h"

using vxu::fuzz::Require;

namespace {

// A member at the top level that every round sets, so that the file is written (a specification
// that is left as it was read is not).
constexpr std::string_view markKey = "x-vxu-fuzz-round";

struct SetMark : vxu::oci::SpecModifier {
  int round;
  explicit SetMark(int r) : round(r) {}
  vxu::Result<> Modify(vxu::oci::Specification& spec) const override {
    spec[std::string(markKey)] = round;
    return {};
  }
};

// Loads the file at `path`, sets the mark to `round` and writes it back; false when it does not
// load.
bool loadAndRewrite(const std::string& path, int round) {
  const auto spec = vxu::oci::NewFileSpec(path);
  if (!spec->Load())
    return false;
  Require(spec->Modify(SetMark(round)).has_value(), "a loaded specification can be changed");
  Require(spec->Flush().has_value(), "a loaded specification can be written");
  return true;
}

std::string markText(int round) {
  return "\"" + std::string(markKey) + "\":" + std::to_string(round);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = vxu::fuzz::WriteScratchFile("config.json", data, size);
  if (!loadAndRewrite(path, 1))
    return 0;
  std::string written = vxu::fuzz::ReadWholeFile(path);
  Require(loadAndRewrite(path, 2), "a written specification loads again");
  // The top-level mark is the last text of its kind, unless the input nests a member of the same
  // name after it (a name that the fuzzer does not come upon by chance).
  const size_t mark = written.rfind(markText(1));
  Require(mark != std::string::npos, "the mark is written");
  written.replace(mark, markText(1).size(), markText(2));
  Require(vxu::fuzz::ReadWholeFile(path) == written, "rewriting a written specification keeps it");
  return 0;
}
