// JSON text read and written exactly, for documents that belong to other programs and that the
// toolkit changes in part (a bundle's config.json). Members keep their order; a duplicated key
// keeps its first place and its last value, as the low-level runtime reads it. What the JSON tree
// cannot hold is kept as it was: a number that no 64-bit integer holds, or whose text a double
// would change, keeps its source text (see RawJsonNumber); a lone surrogate escape keeps its code
// point, held in the string as the three bytes UTF-8 would give it (which no UTF-8 text holds) and
// written back as a \u escape in lower-case hex (but for a low one right after a high one,
// which keeps its bytes so that the two do not read back as one pair); bytes that are not UTF-8 are
// kept as they are. Reading and writing take time linear in the size of the text, and nesting is
// bounded.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/base/strings.h"

namespace vxu {

struct JsonReadOptions {
  // Deeper documents are rejected; the low-level runtime's own reader has the same bound.
  size_t maxDepth = 10000;
  // Text after the value is ignored (a stream decoder stops after one value) or rejected.
  bool allowTrailing = false;
};

// The bytes that a string of the text holds as they are, as the reader takes them: all but
// controls, the quote and the backslash, whether UTF-8 or not. For a scanner that must accept
// the strings this reader accepts.
inline constexpr ByteSet JsonStringPlainBytes = ByteTable(0x20, 0x100, "\"\\");

// One JSON value from `text`.
Result<nlohmann::ordered_json> ParseJsonExact(std::string_view text, JsonReadOptions options = {});

// One line of compact JSON. Strings escape "<", ">", "&", U+2028 and U+2029 like the readers'
// own writers do; kept number texts and kept bytes come back as they were read.
std::string DumpJsonExact(const nlohmann::ordered_json& value);

// A number kept as its source text; `text` must be a JSON number.
nlohmann::ordered_json RawJsonNumber(std::string_view text);
// The source text of such a number, empty for every other value.
std::string_view RawJsonNumberText(const nlohmann::ordered_json& value);

}  // namespace vxu
