// The CDI specification reader as the cache runs it on every file of a specification directory,
// and the writer: a specification that reads as valid is written in the same encoding and must
// read back valid and equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vxu::fuzz {

// `fileName` ends in ".yaml" or ".json" and decides the encoding as the file name does on disk.
void FuzzCdiSpecFile(std::string_view fileName, const uint8_t* data, std::size_t size);

}  // namespace vxu::fuzz
