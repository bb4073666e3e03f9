#include "internal/tomltree/write.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace vxu::tomltree {
namespace {

// Values are written as basic strings on one line, the form every TOML reader and every reader of
// the file expects.
constexpr auto valueFlags = toml::toml_formatter::default_flags &
                            ~toml::format_flags::allow_literal_strings &
                            ~toml::format_flags::allow_multi_line_strings;

std::string formatScalar(const toml::node& node) {
  std::ostringstream text;
  text << toml::toml_formatter{node, valueFlags};
  return text.str();
}

// Only ASCII letters, digits, "-" and "_" may stand unquoted in TOML. A key such as
// `io.containerd.grpc.v1.cri` must be quoted, or its dots would make it five nested keys; an empty
// key needs quotes too.
bool isBareKey(std::string_view key) {
  if (key.empty())
    return false;
  for (const char c : key) {
    const bool bare = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (!bare)
      return false;
  }
  return true;
}

// Quoting goes through the string formatter, so keys get the same escapes as values.
std::string formatKey(std::string_view key) {
  return isBareKey(key) ? std::string(key) : formatScalar(toml::value<std::string>(key));
}

// Arrays and tables inside a value are written inline by recursion, for example `{x = 1, y =
// "two"}`. The result has to stay on one line, because a single "#" in front is what comments out
// a whole key.
std::string formatValue(const toml::node& node) {
  if (const toml::array* array = node.as_array()) {
    std::vector<std::string> elements;
    for (const auto& element : *array)
      elements.push_back(formatValue(element));
    return fmt::format("[{}]", fmt::join(elements, ", "));
  }
  if (const toml::table* table = node.as_table()) {
    std::vector<std::string> members;
    for (auto&& [key, value] : *table) {
      members.push_back(fmt::format("{} = {}", formatKey(key.str()), formatValue(value)));
    }
    // Doubled braces are literal ones in a format string, so this is "{", the members, "}".
    return fmt::format("{{{}}}", fmt::join(members, ", "));
  }
  return formatScalar(node);
}

// An array of tables in effect is written as [[name]] sections.
bool isSectionArray(const Node& node) {
  // The table test comes first because a table node's `value` must not be read. A commented array
  // of tables fails the test and is written as one commented key with an inline array.
  return !node.IsTable() && !node.commented && IsTableArray(*node.value);
}

using Entry = OrderedChildren<Node>::Entry;

class Writer {
 public:
  explicit Writer(const WriteStyle& style) : style_(style) {}

  // Empties the buffer, so it is the last call on a writer.
  std::string Text() && { return std::move(out_); }

  void Body(const Node& table, std::vector<std::string>& path) {
    const auto children = ordered(table);
    for (const Entry* child : children) {
      const Node& node = child->second;
      if (node.IsTable() || isSectionArray(node))
        continue;
      comment(node.comment);
      out_ += fmt::format("{}{} = {}", node.commented ? "#" : "", formatKey(child->first),
                          formatValue(*node.value));
      trailing(node.trailing);
      comment(node.below);
    }
    closeSection(table);
    for (const Entry* child : children) {
      path.push_back(child->first);
      if (child->second.IsTable()) {
        writeTable(child->second, path);
      } else if (isSectionArray(child->second)) {
        sectionArray(child->second, path);
      }
      path.pop_back();
    }
  }

  // The lines after the last section: those that end it, then those of the whole file, in one
  // block as they are read again.
  void Trailer(const std::vector<std::string>& lines) {
    // With nothing left to write, the text must not end in a blank line.
    if (closing_.empty() && lines.empty())
      return;
    if (!out_.empty())
      out_ += "\n";
    comment(std::exchange(closing_, {}));
    comment(lines);
  }

 private:
  // Sorts pointers, so the tree keeps its own order. They point into `table`, which must stay
  // unchanged while they are in use.
  std::vector<const Entry*> ordered(const Node& table) const {
    std::vector<const Entry*> children;
    for (const auto& child : table.children)
      children.push_back(&child);
    if (style_.sortKeys)
      std::ranges::sort(children, {},
                        [](const Entry* child) { return std::string_view(child->first); });
    return children;
  }

  void writeTable(const Node& table, std::vector<std::string>& path) {
    bool hasKeys = false;
    bool hasSections = false;
    for (const auto& [key, child] : table.children) {
      (child.IsTable() || isSectionArray(child) ? hasSections : hasKeys) = true;
    }
    if (hasKeys || !hasSections || !table.comment.empty() || table.trailing ||
        !table.below.empty()) {
      section(table.comment, table.trailing, path, table.commented ? "#[" : "[", "]");
    }
    Body(table, path);
  }

  // Each element repeats the `[[name]]` header, but the node's comments belong to the array as a
  // whole and go only with the first one.
  void sectionArray(const Node& node, std::vector<std::string>& path) {
    bool first = true;
    for (const auto& element : *node.value->as_array()) {
      section(first ? node.comment : std::vector<std::string>{},
              first ? node.trailing : std::nullopt, path, "[[", "]]");
      // The temporary tree lives until Body returns, which covers the pointers Body takes into it.
      Body(FromTable(*element.as_table(), style_.form), path);
      first = false;
    }
    closeSection(node);
  }

  // The lines that end a section follow its keys, where the next section's comment lines would
  // stand, so that they are read again at the end of the same section.
  void closeSection(const Node& node) {
    // Appends, so lines already waiting are kept and stay in front.
    closing_.insert(closing_.end(), node.below.begin(), node.below.end());
  }

  void section(const std::vector<std::string>& lines, const std::optional<std::string>& note,
               const std::vector<std::string>& path, std::string_view open,
               std::string_view close) {
    // The first section of a text gets no blank line above it.
    if (!out_.empty())
      out_ += "\n";
    // The previous section's closing lines are taken out as they are written, so they appear once
    // and ahead of this section's own comments.
    comment(std::exchange(closing_, {}));
    comment(lines);
    std::vector<std::string> keys;
    for (const auto& key : path)
      keys.push_back(formatKey(key));
    // Each part is quoted on its own before joining, so only the dots between parts separate keys.
    out_ += fmt::format("{}{}{}", open, fmt::join(keys, "."), close);
    trailing(note);
  }

  // Trimming turns "   note" into "note"; text of blanks alone becomes empty, leaving a bare "#".
  // The result is a view into `text` and must be used while that lives.
  std::string_view commentText(std::string_view text) const {
    if (!style_.trimComments)
      return text;
    const auto start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
  }

  void comment(const std::vector<std::string>& lines) {
    for (const auto& line : lines)
      out_ += fmt::format("#{}\n", commentText(line));
  }

  // Ends the line of a key or header.
  void trailing(const std::optional<std::string>& note) {
    // An empty note is not the same as none: it still writes " #".
    if (note)
      out_ += fmt::format(" #{}", commentText(*note));
    out_ += "\n";
  }

  // A reference, so the style must outlive the writer.
  const WriteStyle& style_;
  std::string out_;
  std::vector<std::string> closing_;  // lines that end the section written last
};

}  // namespace

// The root has no header, so the path starts empty, and its own comment lines are the ones that
// end the file.
std::string Write(const Node& root, const WriteStyle& style) {
  Writer w(style);
  std::vector<std::string> path;
  w.Body(root, path);
  w.Trailer(root.comment);
  return std::move(w).Text();
}

}  // namespace vxu::tomltree
