// Texts printed the way the system's messages are specified (Go's fmt notation): a list printed
// with "%v" and a text printed with "%q".
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace vxu {

// "%v" of a list: the elements separated by blanks inside square brackets, "[a b c]".
template <typename Range>
std::string GoList(const Range& items) {
  return fmt::format("[{}]", fmt::join(items, " "));
}

// "%q" of a text: double-quoted with Go's escapes (\a \b \f \n \r \t \v \\ \", \xNN for bytes that
// are not valid UTF-8, \uNNNN or \UNNNNNNNN for code points that are not printable).
std::string Quote(std::string_view text);

// Whether `text` is valid UTF-8: the bytes that Quote writes as they are, not as \xNN.
bool IsValidUtf8(std::string_view text);

}  // namespace vxu
