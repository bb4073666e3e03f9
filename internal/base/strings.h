// Small text helpers with the white-space rules of the tools whose output the system reads.
#pragma once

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

}  // namespace vxu
