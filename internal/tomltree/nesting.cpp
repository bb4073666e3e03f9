#include "internal/tomltree/nesting.h"

#include <algorithm>
#include <vector>

namespace vxu::tomltree {
namespace {

// The index of the last byte of the string that opens at `at`: a single-line string ends at its
// closing quote or before the end of its line, a multi-line one after its closing triple quote
// (which may be followed by up to two quotes that belong to the string). Lines passed are counted.
std::size_t stringEnd(std::string_view text, std::size_t at, std::size_t& line) {
  const char quote = text[at];
  const bool escapes = quote == '"';
  const std::string_view triple = quote == '"' ? R"(""")" : "'''";
  if (text.substr(at, 3) == triple) {
    for (std::size_t i = at + 3; i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++line;
      } else if (escapes && text[i] == '\\') {
        if (i + 1 < text.size() && text[i + 1] == '\n')
          ++line;
        ++i;
      } else if (text.substr(i, 3) == triple) {
        std::size_t end = i + 2;
        while (end + 1 < text.size() && end < i + 4 && text[end + 1] == quote)
          ++end;
        return end;
      }
    }
    return text.size() - 1;
  }
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\n')
      return i - 1;
    if (escapes && text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
      ++i;
    } else if (text[i] == quote) {
      return i;
    }
  }
  return text.size() - 1;
}

}  // namespace

Result<> CheckNesting(std::string_view text, std::string_view sourceName) {
  // The dots of the key in front of every open bracket, to be taken up again after it closes.
  std::vector<std::size_t> keyDots;
  std::size_t enclosing = 0;  // levels of the open brackets and of the keys in front of them
  std::size_t dots = 0;       // dots of the key being read
  // The keys below a table header nest inside it: a key line's levels add to the header's, so
  // that the file the writer makes of them, with the key's tables as headers, is accepted too.
  std::size_t table = 0;
  bool inHeader = false;
  std::size_t headerLevels = 0;
  bool lineStart = true;  // only blanks so far on this line
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool atLineStart = lineStart;
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
      lineStart = false;
    switch (text[i]) {
      case '\n':
        ++line;
        dots = 0;
        lineStart = true;
        break;
      case ',':
        dots = 0;
        break;
      case '.':
        ++dots;
        break;
      case '#':
        i = std::min(text.find('\n', i), text.size()) - 1;
        break;
      case '"':
      case '\'':
        i = stringEnd(text, i, line);
        break;
      case '[':
      case '{':
        if (text[i] == '[' && atLineStart && keyDots.empty()) {
          inHeader = true;
          headerLevels = 0;
        }
        keyDots.push_back(dots);
        enclosing += dots + 1;
        dots = 0;
        break;
      case ']':
      case '}':
        if (!keyDots.empty()) {
          dots = keyDots.back();
          enclosing -= dots + 1;
          keyDots.pop_back();
          if (inHeader && keyDots.empty()) {
            table = headerLevels;
            inHeader = false;
          }
        }
        break;
      default:
        break;
    }
    const std::size_t levels = (inHeader ? 0 : table) + enclosing + dots;
    if (inHeader)
      headerLevels = std::max(headerLevels, levels);
    if (levels > MaxNesting) {
      return Fail(Errorf("{}: TOML nested deeper than {} levels at line {}",
                         sourceName.empty() ? "toml" : sourceName, MaxNesting, line));
    }
  }
  return {};
}

}  // namespace vxu::tomltree
