// The properties that a fuzz target asserts beyond "no crash": a violated one aborts the process,
// which libFuzzer reports as a finding and the replay test as a failure.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vxu::fuzz {

inline void Require(bool holds, std::string_view property) {
  if (holds)
    return;
  std::fprintf(stderr, "fuzz property violated: %.*s\n", static_cast<int>(property.size()),
               property.data());
  std::abort();
}

}  // namespace vxu::fuzz
