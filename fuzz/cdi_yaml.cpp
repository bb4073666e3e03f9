// CDI specification files in YAML, as found in the specification directories.
#include "fuzz/cdi_spec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vxu::fuzz::FuzzCdiSpecFile("spec.yaml", data, size);
  return 0;
}
