// CDI specification files in JSON, as found in the specification directories.
#include "fuzz/cdi_spec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vxu::fuzz::FuzzCdiSpecFile("spec.json", data, size);
  return 0;
}
