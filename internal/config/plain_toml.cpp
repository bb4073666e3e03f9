#include "internal/config/plain_toml.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace vxu::config {

namespace {

// Far more than any configuration file's tables nest; a deeper header goes to the general reader.
constexpr std::size_t maxHeaderParts = 8;
// Any 18 digits fit a 64-bit integer, so a plain integer needs no overflow check.
constexpr std::size_t maxIntegerDigits = 18;

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

constexpr bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The classes of the characters that the reader takes in runs (keys, strings, comments), looked
// up in one table.
enum CharacterClass : std::uint8_t {
  bareKeyCharacter = 1,
  // Printable ASCII and tab: what strings and comments may hold with nothing left to check,
  // neither a control character nor a part of a multi-byte character.
  plainTextCharacter = 2,
};

constexpr std::array<std::uint8_t, 256> characterClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  classes['\t'] = plainTextCharacter;
  for (int c = ' '; c <= '~'; ++c) {
    const bool bare = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      isDigit(static_cast<char>(c)) || c == '_' || c == '-';
    classes[c] = plainTextCharacter | (bare ? bareKeyCharacter : 0);
  }
  return classes;
}();

bool isBareKeyCharacter(char c) {
  return (characterClasses[static_cast<unsigned char>(c)] & bareKeyCharacter) != 0;
}

bool isPlainText(char c) {
  return (characterClasses[static_cast<unsigned char>(c)] & plainTextCharacter) != 0;
}

// The steps below read a line from the front of `rest` and consume what they read; a step that
// does not find what it expects returns false or nothing, and the text is not plain.

void skipBlanks(std::string_view& rest) {
  while (!rest.empty() && isBlank(rest.front()))
    rest.remove_prefix(1);
}

bool consume(std::string_view& rest, char expected) {
  if (rest.empty() || rest.front() != expected)
    return false;
  rest.remove_prefix(1);
  return true;
}

// Empty when `rest` does not start with a bare key.
std::string_view bareKey(std::string_view& rest) {
  const auto end = std::ranges::find_if_not(rest, isBareKeyCharacter);
  const std::string_view key(rest.begin(), end);
  rest.remove_prefix(key.size());
  return key;
}

// A comment from its "#" to the end of its line.
bool isComment(std::string_view rest) {
  return rest.starts_with('#') && std::ranges::all_of(rest.substr(1), isPlainText);
}

// What may follow a header or a value: blanks, then the end of the line or a comment.
bool isEndOfLine(std::string_view rest) {
  skipBlanks(rest);
  return rest.empty() || isComment(rest);
}

// The text between the quotes of a basic string without escapes or of a literal string, on one
// line; `rest` starts at the opening quote.
std::optional<std::string_view> quotedText(std::string_view& rest) {
  const char quote = rest.front();
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == quote) {
      const std::string_view text = rest.substr(1, i - 1);
      rest.remove_prefix(i + 1);
      return text;
    }
    // A backslash starts an escape in a basic string and stands for itself in a literal one.
    if (!isPlainText(c) || (c == '\\' && quote == '"'))
      return std::nullopt;
  }
  return std::nullopt;
}

bool startsString(std::string_view rest) {
  return rest.starts_with('"') || rest.starts_with('\'');
}

// `[ "a", 'b', ]` on one line: strings only, a comma after the last one allowed.
std::optional<toml::array> stringArray(std::string_view& rest) {
  rest.remove_prefix(1);
  toml::array array;
  for (;;) {
    skipBlanks(rest);
    if (consume(rest, ']'))
      return array;
    if (!startsString(rest))
      return std::nullopt;
    const auto text = quotedText(rest);
    if (!text)
      return std::nullopt;
    array.push_back(std::string(*text));
    skipBlanks(rest);
    if (consume(rest, ']'))
      return array;
    if (!consume(rest, ','))
      return std::nullopt;
  }
}

// "0", or digits that do not start with 0 after an optional sign. What TOML reads as something
// else (a float, a date, a number with underscores or a base prefix) goes on with a character
// that cannot end a line, so the line is not plain.
std::optional<std::int64_t> decimalInteger(std::string_view& rest) {
  const bool negative = rest.front() == '-';
  const std::size_t first = negative || rest.front() == '+' ? 1 : 0;
  std::size_t end = first;
  while (end < rest.size() && isDigit(rest[end]))
    ++end;
  const std::size_t digits = end - first;
  if (digits == 0 || digits > maxIntegerDigits || (rest[first] == '0' && end != 1))
    return std::nullopt;
  std::int64_t magnitude = 0;
  for (const char digit : rest.substr(first, digits))
    magnitude = magnitude * 10 + (digit - '0');
  rest.remove_prefix(end);
  return negative ? -magnitude : magnitude;
}

bool consumeWord(std::string_view& rest, std::string_view word) {
  if (!rest.starts_with(word))
    return false;
  rest.remove_prefix(word.size());
  return true;
}

class PlainTomlReader {
 public:
  PlainTomlReader() = default;
  PlainTomlReader(const PlainTomlReader&) = delete;
  PlainTomlReader& operator=(const PlainTomlReader&) = delete;

  std::optional<toml::table> Read(std::string_view text) && {
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      // A "\r" that does not end a line is a control character, and the text is not plain.
      if (end != std::string_view::npos && line.ends_with('\r'))
        line.remove_suffix(1);
      if (!readLine(line))
        return std::nullopt;
    }
    return std::move(root_);
  }

 private:
  bool readLine(std::string_view line) {
    skipBlanks(line);
    if (line.empty())
      return true;
    if (line.front() == '#')
      return isComment(line);
    if (line.front() == '[')
      return readHeader(line);
    return readKeyValue(line);
  }

  // `[a.b.c]`: the header defines its last table, which must be new; the tables on its way may
  // have been defined or passed by earlier headers. `[a]` after `[a.b]` is TOML too, but rare
  // enough to leave to the general reader.
  bool readHeader(std::string_view rest) {
    rest.remove_prefix(1);
    toml::table* table = &root_;
    for (std::size_t parts = 1;; ++parts) {
      const std::string_view part = bareKey(rest);
      if (part.empty() || parts > maxHeaderParts)
        return false;
      const bool last = consume(rest, ']');
      if (!last && !consume(rest, '.'))
        return false;
      const auto [entry, added] = table->insert(part, toml::table{});
      if ((last && !added) || !entry->second.is_table())
        return false;
      table = entry->second.as_table();
      if (last)
        break;
    }
    current_ = table;
    return isEndOfLine(rest);
  }

  bool readKeyValue(std::string_view rest) {
    const std::string_view key = bareKey(rest);
    skipBlanks(rest);
    if (key.empty() || !consume(rest, '='))
      return false;
    skipBlanks(rest);
    return !rest.empty() && readValue(key, rest) && isEndOfLine(rest);
  }

  bool readValue(std::string_view key, std::string_view& rest) {
    switch (rest.front()) {
      case '"':
      case '\'': {
        const auto text = quotedText(rest);
        return text && put(key, std::string(*text));
      }
      case '[': {
        auto array = stringArray(rest);
        return array && put(key, std::move(*array));
      }
      case 't':
        return consumeWord(rest, "true") && put(key, true);
      case 'f':
        return consumeWord(rest, "false") && put(key, false);
      default: {
        const auto number = decimalInteger(rest);
        return number && put(key, *number);
      }
    }
  }

  // False when the table already holds the key: TOML defines nothing twice.
  template <typename Value>
  bool put(std::string_view key, Value&& value) {
    return current_->insert(key, std::forward<Value>(value)).second;
  }

  toml::table root_;
  toml::table* current_ = &root_;
};

}  // namespace

std::optional<toml::table> ReadPlainToml(std::string_view text) {
  return PlainTomlReader().Read(text);
}

}  // namespace vxu::config
