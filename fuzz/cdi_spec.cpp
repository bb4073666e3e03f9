/*
 * Round-trips one input through the reader and writer by way of scratch files, ending early when
 * the input is not a valid specification.
 */
#include "fuzz/cdi_spec.h"

#include "fuzz/check.h"
#include "fuzz/scratch_dir.h"
#include "pkg/cdi/codec.h"

namespace vxu::fuzz {

void FuzzCdiSpecFile(std::string_view fileName, const uint8_t* data, std::size_t size) {
  const auto spec = cdi::ReadSpecFile(WriteScratchFile(fileName, data, size));
  if (!spec)
    return;
  const std::string written = cdi::EncodeSpec(*spec, cdi::EncodingOf(fileName));
  // Overwrites the input file, which is fine because the parsed value is already in memory.
  const auto reread = cdi::ReadSpecFile(WriteScratchFile(fileName, written));
  Require(reread.has_value(), "a written specification reads back valid");
  Require(*reread == *spec, "a written specification reads back equal");
}

}  // namespace vxu::fuzz
