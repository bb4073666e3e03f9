// Writing a tree: each table's plain keys in byte order, then its sub-tables and arrays of tables
// in byte order, every table headed by its full dotted name. A table that holds only sub-tables
// gets no header of its own; TOML makes it from its sub-tables' headers.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <sstream>

#include "internal/config/toml_node.h"

namespace vxu::config::detail {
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

std::string formatKey(std::string_view key) {
  return isBareKey(key) ? std::string(key) : formatScalar(toml::value<std::string>(key));
}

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
    return fmt::format("{{{}}}", fmt::join(members, ", "));
  }
  return formatScalar(node);
}

// An array of tables in effect is written as [[name]] sections.
bool isSectionArray(const TomlNode& node) {
  if (node.IsTable() || node.commented)
    return false;
  const toml::array* array = node.value->as_array();
  if (array == nullptr || array->empty())
    return false;
  for (const auto& element : *array) {
    if (!element.is_table())
      return false;
  }
  return true;
}

class writer {
 public:
  std::string Text() && { return std::move(out_); }

  void Body(const TomlNode& table, std::vector<std::string>& path) {
    for (const auto& [key, child] : table.children) {
      if (child.IsTable() || isSectionArray(child))
        continue;
      comment(child.comment);
      out_ += fmt::format("{}{} = {}\n", child.commented ? "#" : "", formatKey(key),
                          formatValue(*child.value));
    }
    for (const auto& [key, child] : table.children) {
      path.push_back(key);
      if (child.IsTable()) {
        Table(child, path);
      } else if (isSectionArray(child)) {
        sectionArray(child, path);
      }
      path.pop_back();
    }
  }

  void Trailer(const std::vector<std::string>& lines) {
    if (lines.empty())
      return;
    if (!out_.empty())
      out_ += "\n";
    comment(lines);
  }

 private:
  void Table(const TomlNode& table, std::vector<std::string>& path) {
    bool hasKeys = false;
    bool hasSections = false;
    for (const auto& [key, child] : table.children) {
      (child.IsTable() || isSectionArray(child) ? hasSections : hasKeys) = true;
    }
    if (hasKeys || !hasSections || !table.comment.empty())
      section(table.comment, path, "[", "]");
    Body(table, path);
  }

  void sectionArray(const TomlNode& node, std::vector<std::string>& path) {
    bool first = true;
    for (const auto& element : *node.value->as_array()) {
      section(first ? node.comment : std::vector<std::string>{}, path, "[[", "]]");
      TomlNode body = FromTable(*element.as_table());
      Body(body, path);
      first = false;
    }
  }

  void section(const std::vector<std::string>& lines, const std::vector<std::string>& path,
               std::string_view open, std::string_view close) {
    if (!out_.empty())
      out_ += "\n";
    comment(lines);
    std::vector<std::string> keys;
    for (const auto& key : path)
      keys.push_back(formatKey(key));
    out_ += fmt::format("{}{}{}\n", open, fmt::join(keys, "."), close);
  }

  // "#" directly followed by the text: the form in which a commented key can be taken back in by
  // removing the "#".
  void comment(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
      const auto start = line.find_first_not_of(" \t");
      out_ += fmt::format("#{}\n", start == std::string::npos ? "" : line.substr(start));
    }
  }

  std::string out_;
};

}  // namespace

std::string Write(const TomlNode& root) {
  writer w;
  std::vector<std::string> path;
  w.Body(root, path);
  w.Trailer(root.comment);
  return std::move(w).Text();
}

}  // namespace vxu::config::detail
