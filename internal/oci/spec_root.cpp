#include "internal/oci/spec_root.h"

#include <bitset>
#include <string>

#include "internal/base/json_exact.h"
#include "internal/base/strings.h"

namespace vxu::oci {
namespace {

constexpr ByteSet bytesOf(std::string_view bytes) {
  ByteSet table{};
  for (const char c : bytes)
    table[static_cast<unsigned char>(c)] = true;
  return table;
}

constexpr ByteSet spaceBytes = bytesOf(" \t\n\r");
constexpr ByteSet digitBytes = bytesOf("0123456789");
constexpr ByteSet hexDigitBytes = bytesOf("0123456789abcdefABCDEF");

// What the value that comes next means for the root path.
enum class Place {
  Other,
  Root,  // a member "root" of the top-level object
  Path,  // a member "path" of the root object
};

// What follows the text that a step has read.
enum class Next {
  Unsure,  // invalid JSON, or a text that the tree is left to read
  Item,    // a member or element of the innermost open container
  Closed,  // the value is complete
  End,     // the top-level object has closed: text after it is ignored
};

// A string as it stands in the text, between its quotes.
struct RawString {
  std::string_view text;
  bool escaped = false;  // holds a backslash escape, so its value is not `text`
};

// One pass over the text that checks it as strictly as the exact JSON reader does and keeps only
// the last root path it has met. Keys are matched as they stand: the tree keeps the last value of
// a repeated key, and so does the scan, as it reads each member in turn.
class RootPathScanner {
 public:
  explicit RootPathScanner(std::string_view text) : text_(text) {}

  std::optional<std::string_view> Scan() {
    skipSpace();
    if (atEnd() || text_[pos_] != '{')
      return std::nullopt;  // not an object: the tree says why
    if (!scanDocument())
      return std::nullopt;
    return path_;
  }

 private:
  bool scanDocument() {
    Place place = Place::Other;
    while (true) {
      Next next = scanValue(place);
      if (next == Next::Closed)
        next = closeFinished();
      if (next == Next::Unsure)
        return false;
      if (next == Next::End)
        return true;
      const auto item = beginItem();
      if (!item)
        return false;
      place = *item;
    }
  }

  bool atEnd() const { return pos_ >= text_.size(); }

  // Moves past the bytes of `bytes`; the run of them that it skipped.
  size_t skipWhile(const ByteSet& bytes) {
    const size_t start = pos_;
    size_t i = start;  // kept out of the member, so that the loop runs in registers
    while (i < text_.size() && bytes[static_cast<unsigned char>(text_[i])])
      ++i;
    pos_ = i;
    return i - start;
  }

  void skipSpace() { skipWhile(spaceBytes); }

  bool consume(char c) {
    if (atEnd() || text_[pos_] != c)
      return false;
    ++pos_;
    return true;
  }

  // A scalar read whole, or a container opened.
  Next scanValue(Place place) {
    skipSpace();
    if (atEnd())
      return Next::Unsure;
    // A repeated "root" replaces the whole earlier root, a repeated "path" the earlier path; a
    // value that is not a string leaves the path empty.
    if (place != Place::Other)
      path_ = {};
    const char c = text_[pos_];
    if (c == '{' || c == '[')
      return open(c == '{', place);
    if (c == '"') {
      const auto string = scanString();
      if (!string)
        return Next::Unsure;
      if (place != Place::Path)
        return Next::Closed;
      // An escaped path goes to the tree at once, even where a later path would replace it: such
      // a text is rare, and the tree then reads it without the rest of the scan on top.
      if (string->escaped)
        return Next::Unsure;
      path_ = string->text;
      return Next::Closed;
    }
    if (c == '-' || (c >= '0' && c <= '9'))
      return scanNumber() ? Next::Closed : Next::Unsure;
    return scanLiteral() ? Next::Closed : Next::Unsure;
  }

  Next open(bool object, Place place) {
    if (depth_ == RootPathScanMaxDepth)
      return Next::Unsure;
    ++pos_;
    objects_[depth_++] = object;
    // Every container at depth 2 is a member of the top-level object; the root object is one of
    // them, and only its own members can be its path.
    if (depth_ == 2)
      inRoot_ = object && place == Place::Root;
    skipSpace();
    if (consume(object ? '}' : ']'))
      return --depth_ == 0 ? Next::End : Next::Closed;
    return Next::Item;
  }

  // After a complete value: the containers that end after it, up to a comma or the end of the
  // top-level object.
  Next closeFinished() {
    while (true) {
      skipSpace();
      if (consume(','))
        return Next::Item;
      if (!consume(objects_[depth_ - 1] ? '}' : ']'))
        return Next::Unsure;
      if (--depth_ == 0)
        return Next::End;
    }
  }

  // The key of a member, and what its value means; an element of an array means nothing.
  std::optional<Place> beginItem() {
    if (!objects_[depth_ - 1])
      return Place::Other;
    skipSpace();
    if (atEnd() || text_[pos_] != '"')
      return std::nullopt;
    const auto key = scanString();
    if (!key)
      return std::nullopt;
    skipSpace();
    if (!consume(':'))
      return std::nullopt;
    const bool rootMember = depth_ == 1;
    const bool pathMember = depth_ == 2 && inRoot_;
    if (!rootMember && !pathMember)
      return Place::Other;
    if (key->escaped)
      return std::nullopt;  // it might name the root or the path
    if (rootMember && key->text == "root")
      return Place::Root;
    if (pathMember && key->text == "path")
      return Place::Path;
    return Place::Other;
  }

  // The string at the quote at pos_; escapes are checked, not decoded.
  std::optional<RawString> scanString() {
    const size_t start = ++pos_;
    bool escaped = false;
    while (true) {
      skipWhile(JsonStringPlainBytes);
      if (atEnd())
        return std::nullopt;
      const char c = text_[pos_++];
      if (c == '"')
        return RawString{.text = text_.substr(start, pos_ - 1 - start), .escaped = escaped};
      if (c != '\\' || !scanEscape())
        return std::nullopt;  // a control byte, or an escape that is not one
      escaped = true;
    }
  }

  // The escape after a backslash. A \u escape may be any code unit: the reader keeps a lone
  // surrogate.
  bool scanEscape() {
    if (atEnd())
      return false;
    const char c = text_[pos_++];
    if (c != 'u')
      return std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos;
    for (int i = 0; i < 4; ++i) {
      if (atEnd() || !hexDigitBytes[static_cast<unsigned char>(text_[pos_])])
        return false;
      ++pos_;
    }
    return true;
  }

  // A number of JSON's grammar: an optional minus, an integer part without leading zeros, an
  // optional fraction and an optional exponent. Whatever follows is the container's to check.
  bool scanNumber() {
    consume('-');
    if (!consume('0')) {
      if (atEnd() || text_[pos_] < '1' || text_[pos_] > '9')
        return false;
      skipWhile(digitBytes);
    }
    if (consume('.') && skipWhile(digitBytes) == 0)
      return false;
    if (consume('e') || consume('E')) {
      if (!consume('+'))
        consume('-');
      if (skipWhile(digitBytes) == 0)
        return false;
    }
    return true;
  }

  bool scanLiteral() {
    for (const std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::bitset<RootPathScanMaxDepth> objects_;  // whether each open container is an object
  size_t depth_ = 0;                           // the open containers: objects_[0, depth_)
  bool inRoot_ = false;  // the open container at depth 2 is the value of a "root" member
  std::string_view path_;
};

}  // namespace

std::optional<std::string_view> ScanRootPath(std::string_view text) {
  return RootPathScanner(text).Scan();
}

std::string_view RootPathOf(const Specification& spec) {
  const auto root = spec.find("root");
  if (root == spec.end() || !root->is_object())
    return {};
  const auto path = root->find("path");
  if (path == root->end() || !path->is_string())
    return {};
  return path->get_ref<const std::string&>();
}

}  // namespace vxu::oci
