// Where an engine's configuration goes once it is rendered: standard output, or the engine's file,
// which is replaced whole so that the engine never reads a half-written configuration.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace vxu::engine {

struct Config {
  // The file to write; "" means standard output.
  std::string Path;

  // Writes `output` (followed by a line break on standard output) and returns its size. Empty
  // output removes the file. A failed write leaves the previous file as it was.
  Result<int64_t> Write(std::string_view output) const;
};

}  // namespace vxu::engine
