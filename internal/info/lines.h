// Reading small host text files (sysfs attributes, udev rules, tool output): line by line with the
// bounds that the host's own tools apply (a line that does not fit the reader's buffer ends the
// reading), and values without their surrounding white space.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vxu::info {

// The longest line, without its line break, that is still read.
inline constexpr std::size_t MaxLineLength = 65535;

// Takes the first line off `text`. Lines end at "\n"; a "\r" before it is dropped; a last line
// without "\n" counts when it is not empty. Nothing at the end of the text, or at a line longer
// than MaxLineLength, as if the text had ended there.
std::optional<std::string_view> TakeLine(std::string_view& text);

// Calls `onLine` (bool(std::string_view)) for each line of `text` in order until it returns false.
// A template rather than a std::function: the readers of sysfs call it for every line of every
// file, and the callback is inlined instead of being called through a type-erased wrapper.
template <typename OnLine>
void ScanLines(std::string_view text, OnLine&& onLine) {
  while (const auto line = TakeLine(text)) {
    if (!onLine(*line))
      return;
  }
}

}  // namespace vxu::info
