/*
 * Turns INI text into ordered sections and keys, and back into text. Parse walks the lines once,
 * holding comment lines back until the next key or header takes them, while ValueScanner decides
 * how many further lines a value covers. Edits go through Section, and String then joins the
 * pieces, setting its own blank lines because those between entries are not stored. The unnamed
 * section stays at index 0 throughout: the constructor creates it and DeleteSection passes over
 * it.
 */
#include "pkg/config/engine/podman/ini.h"

#include <algorithm>
#include <utility>

#include "internal/base/gofmt.h"

namespace vxu::engine::podman {
namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The views point into `text`, which must outlive them. A final line break adds no empty line
// ("a\n" gives one line), and a carriage return at a line's end is dropped, so a file is written
// back with plain line feeds.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Follows a value line by line to tell whether it goes on: an array or inline table that is not
// closed, or a multi-line string that is not ended, continues on the next line.
class ValueScanner {
 public:
  // State and depth carry over between calls, so the lines of a value must be fed once each and in
  // order. For an array, `[` leaves the depth at 1, a line such as `"KILL",` leaves it there, and
  // `]` brings it back to 0. Brackets inside strings or after `#` do not count.
  void feed(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      const bool triple = line.substr(i, 3) == std::string(3, c);
      switch (state_) {
        case State::Plain:
          if (c == '#')
            return endLine();
          if (c == '"' || c == '\'') {
            state_ = triple ? (c == '"' ? State::MultiBasic : State::MultiLiteral)
                            : (c == '"' ? State::Basic : State::Literal);
            // Steps past the rest of the opening quotes so that they are not matched again as
            // closing ones: `""""""` opens at 0 and closes at 3.
            i += triple ? 2 : 0;
          } else if (c == '[' || c == '{') {
            ++depth_;
          } else if ((c == ']' || c == '}') && depth_ > 0) {
            // A closing bracket without an opening one is ignored; a negative depth would hide the
            // next array that stays open.
            --depth_;
          }
          break;
        case State::Basic:
        case State::MultiBasic:
          // Basic strings have escapes and literal ones do not: skipping the character after the
          // backslash keeps `\"` from ending the string.
          if (c == '\\')
            ++i;
          else if (c == '"' && (state_ == State::Basic || triple))
            closeString(state_ == State::Basic ? 0 : 2, i);
          break;
        case State::Literal:
        case State::MultiLiteral:
          if (c == '\'' && (state_ == State::Literal || triple))
            closeString(state_ == State::Literal ? 0 : 2, i);
          break;
      }
    }
    endLine();
  }

  bool open() const {
    return depth_ > 0 || state_ == State::MultiBasic || state_ == State::MultiLiteral;
  }

 private:
  enum class State { Plain, Basic, Literal, MultiBasic, MultiLiteral };

  void closeString(size_t extra, size_t& i) {
    state_ = State::Plain;
    i += extra;
  }
  // Single-line strings end with their line.
  void endLine() {
    if (state_ == State::Basic || state_ == State::Literal)
      state_ = State::Plain;
  }

  State state_ = State::Plain;
  int depth_ = 0;
};

// Takes off one matching pair: `"a"` becomes a, while a lone quote or `"a" # note` stays as it is.
std::string withoutSurroundingQuotes(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value.pop_back();
    value.erase(0, 1);
  }
  return value;
}

// `[[x]]` gives the name `[x]`, so that the brackets String adds restore the double form and the
// name differs from that of a plain `[x]`.
Result<std::string> sectionName(std::string_view header) {
  const bool array = header.starts_with("[[");
  const auto close = header.find(array ? "]]" : "]");
  if (close == std::string_view::npos)
    return Fail(Errorf("unclosed section: {}", header));
  const size_t open = array ? 2 : 1;
  const std::string name(trim(header.substr(open, close - open)));
  return array ? "[" + name + "]" : name;
}

void writeLines(std::string& out, const std::vector<std::string>& lines) {
  for (const auto& line : lines)
    out += line + "\n";
}

}  // namespace

std::string Section::Value(std::string_view key) const {
  for (const auto& entry : keys_) {
    if (entry.Name == key)
      return entry.Value;
  }
  return "";
}

bool Section::HasKey(std::string_view key) const {
  return std::any_of(keys_.begin(), keys_.end(),
                     [&](const Key& entry) { return entry.Name == key; });
}

// An existing key keeps its position and comments. Clearing Boolean matters because String leaves
// out the value of a Boolean key.
void Section::Set(std::string_view key, std::string value) {
  for (auto& entry : keys_) {
    if (entry.Name == key) {
      entry.Value = std::move(value);
      entry.Boolean = false;
      return;
    }
  }
  keys_.push_back(Key{std::string(key), std::move(value)});
}

void Section::Delete(std::string_view key) {
  std::erase_if(keys_, [&](const Key& entry) { return entry.Name == key; });
}

// The key stays where it first appeared, with the last value and the comments of both occurrences,
// the earlier ones first.
void Section::put(Key key) {
  for (auto& entry : keys_) {
    if (entry.Name == key.Name) {
      key.Comments.insert(key.Comments.begin(), entry.Comments.begin(), entry.Comments.end());
      entry = std::move(key);
      return;
    }
  }
  keys_.push_back(std::move(key));
}

File::File() {
  sections_.emplace_back("");
}

Result<File> File::Parse(std::string_view text, LoadOptions options) {
  File file;
  size_t current = 0;
  std::vector<std::string> comments;
  const auto lines = splitLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto line = trim(lines[i]);
    if (line.empty())
      continue;
    if (line.starts_with('#') || line.starts_with(';')) {
      comments.emplace_back(line);
      continue;
    }
    if (line.starts_with('[')) {
      auto name = sectionName(line);
      if (!name)
        return Fail(name.error());
      current = file.sectionIndex(*name);
      auto& header = file.sections_[current].comments_;
      header.insert(header.end(), comments.begin(), comments.end());
      comments.clear();
      continue;
    }

    Key key{.Comments = std::move(comments)};
    // A moved-from vector has unspecified content, so it is emptied before it collects the next
    // key's comments.
    comments.clear();
    // The first `=` splits the line, so `a = b=c` gives key a and value `b=c`.
    const auto delimiter = line.find('=');
    if (delimiter == std::string_view::npos) {
      if (!options.AllowBooleanKeys)
        return Fail(Errorf("key-value delimiter not found: {}", line));
      key.Name = line;
      key.Boolean = true;
    } else {
      key.Name = trim(line.substr(0, delimiter));
      key.Value = trim(line.substr(delimiter + 1));
      ValueScanner scanner;
      for (scanner.feed(key.Value); scanner.open();) {
        // Advancing the outer index consumes the continuation lines, which would otherwise be read
        // again as keys. They are appended untrimmed, so their indentation survives.
        if (++i == lines.size())
          return Fail(Errorf("value of key {} is not closed", Quote(key.Name)));
        key.Value += "\n" + std::string(lines[i]);
        scanner.feed(lines[i]);
      }
      if (!options.PreserveSurroundedQuote)
        key.Value = withoutSurroundingQuotes(std::move(key.Value));
    }
    file.sections_[current].put(std::move(key));
  }
  // Comments with no key or header after them would otherwise be lost.
  auto& trailing = file.sections_[current].trailing_;
  trailing.insert(trailing.end(), comments.begin(), comments.end());
  return file;
}

// Returns an index because appending a section may reallocate the vector; Parse keeps the index
// while it reads the section's keys.
size_t File::sectionIndex(std::string_view name) {
  const auto found = std::find_if(sections_.begin(), sections_.end(),
                                  [&](const Section& section) { return section.Name() == name; });
  if (found != sections_.end())
    return static_cast<size_t>(found - sections_.begin());
  sections_.emplace_back(std::string(name));
  return sections_.size() - 1;
}

// The reference is good only until a section is next added or deleted.
Section& File::GetSection(std::string_view name) {
  return sections_[sectionIndex(name)];
}

const Section* File::FindSection(std::string_view name) const {
  for (const auto& section : sections_) {
    if (section.Name() == name)
      return &section;
  }
  return nullptr;
}

Section* File::FindSection(std::string_view name) {
  return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

void File::DeleteSection(std::string_view name) {
  std::erase_if(sections_, [&](const Section& section) {
    return !section.Name().empty() && section.Name() == name;
  });
}

std::string File::String() const {
  std::string out;
  for (const auto& section : sections_) {
    const bool unnamed = section.Name().empty();
    // An unnamed section with only trailing lines is still written: that is where the text of a
    // file holding nothing but comments ends up.
    if (unnamed && section.keys_.empty() && section.trailing_.empty())
      continue;
    if (!out.empty())
      out += "\n";
    writeLines(out, section.comments_);
    if (!unnamed)
      out += "[" + section.Name() + "]\n";
    for (const auto& key : section.keys_) {
      writeLines(out, key.Comments);
      out += key.Boolean ? key.Name + "\n" : key.Name + " = " + key.Value + "\n";
    }
    writeLines(out, section.trailing_);
  }
  return out;
}

}  // namespace vxu::engine::podman
