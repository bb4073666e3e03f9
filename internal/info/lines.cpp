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

}  // namespace vxu::info
