// Small text helpers with the white-space rules of the tools whose output the system reads.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vxu {

// `text` without leading and trailing blanks, tabs, line breaks, vertical tabs and form feeds.
constexpr std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view space = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A table of the bytes from `low` up to (not including) `high`, but for those of `except`: a
// scanner that looks every byte of a text up in one does less than comparing it with each of them.
using ByteSet = std::array<bool, 256>;
constexpr ByteSet ByteTable(std::size_t low, std::size_t high, std::string_view except) {
  ByteSet table{};
  for (std::size_t byte = low; byte < high; ++byte)
    table[byte] = true;
  for (const char c : except)
    table[static_cast<unsigned char>(c)] = false;
  return table;
}

}  // namespace vxu
