// Reading small host text files (sysfs attributes, udev rules, tool output): line by line with the
// bounds that the host's own tools apply (a line that does not fit the reader's buffer ends the
// reading), and values without their surrounding white space.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vxu::info {

// The longest line, without its line break, that is still read.
inline constexpr std::size_t maxLineLength = 65535;

// Calls `onLine` for each line of `text` in order until it returns false. Lines end at "\n"; a "\r"
// before it is dropped; a last line without "\n" counts when it is not empty. A line longer than
// maxLineLength ends the reading as if the text had ended there.
void ScanLines(std::string_view text, const std::function<bool(std::string_view)>& onLine);

}  // namespace vxu::info
