#include "internal/info/lines.h"

namespace vxu::info {

void ScanLines(std::string_view text, const std::function<bool(std::string_view)>& onLine) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.size() > maxLineLength)
      return;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    if (!onLine(line))
      return;
  }
}

std::string TrimSpace(std::string_view text) {
  constexpr std::string_view space = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos)
    return "";
  return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

}  // namespace vxu::info
