/*
 * Cuts one line at a time off the front of a caller's view, without copying.
 */
#include "internal/info/lines.h"

namespace vxu::info {

std::optional<std::string_view> TakeLine(std::string_view& text) {
  if (text.empty())
    return std::nullopt;
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  if (line.size() > MaxLineLength) {
    // Emptying the text makes later calls return nothing too.
    text = {};
    return std::nullopt;
  }
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  return line;
}

}  // namespace vxu::info
