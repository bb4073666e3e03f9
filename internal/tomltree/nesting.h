// The bound on how deeply a TOML text nests, checked before the text reaches the TOML reader: the
// reader and every pass over its tree recurse once per level, so a text of a few hundred
// kilobytes could otherwise exhaust the stack of whichever program reads it.
#pragma once

#include <cstddef>
#include <string_view>

#include "internal/base/error.h"

namespace vxu::tomltree {

// Levels that one header or one key and its value may open: each dotted part of a key and each
// array or inline table counts one. Real files stay below ten.
inline constexpr std::size_t MaxNesting = 64;

// Fails with "<sourceName>: TOML nested deeper than 64 levels at line N" when a header, a key or
// a value of `text` goes deeper than MaxNesting. Strings and comments are skipped as TOML reads
// them; text that is not TOML is left to the TOML reader. Linear in the size of `text`.
Result<> CheckNesting(std::string_view text, std::string_view sourceName);

}  // namespace vxu::tomltree
