// A private temporary directory for the targets whose reader takes a file path: the input is
// written to a file there so that the program's own reading code runs. The directory is made once
// per process and removed when the process exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxu::fuzz {

// The directory's path, without a trailing "/".
const std::string& ScratchDir();

// Writes `size` bytes at `data` to `name` below ScratchDir (replacing it) and returns its path.
std::string WriteScratchFile(std::string_view name, const uint8_t* data, std::size_t size);
std::string WriteScratchFile(std::string_view name, std::string_view text);

// The whole content of a file; aborts when it cannot be read, since the target itself made it.
std::string ReadWholeFile(const std::string& path);

}  // namespace vxu::fuzz
