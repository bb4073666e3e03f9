// The nodes of a Toml tree, shared by the tree, its reader and its writer.
#pragma once

#include <toml++/toml.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vxu::config::detail {

struct TomlNode {
  std::vector<std::string> comment;   // lines above the node, without their "#"
  bool commented = false;             // a value written as a comment line
  std::unique_ptr<toml::node> value;  // a value of any kind but a table; null for a table
  std::map<std::string, TomlNode, std::less<>> children;  // a table's keys, in byte order

  TomlNode() = default;
  explicit TomlNode(const toml::node& leaf);
  TomlNode(const TomlNode& other);
  TomlNode& operator=(const TomlNode& other);
  TomlNode(TomlNode&&) noexcept = default;
  TomlNode& operator=(TomlNode&&) noexcept = default;

  bool IsTable() const { return value == nullptr; }
};

// A node for every key of `table`; tables, inline ones included, become table nodes.
TomlNode FromTable(const toml::table& table);

std::unique_ptr<toml::node> Clone(const toml::node& node);

std::vector<std::string> SplitKey(std::string_view key);

// Attaches the comment lines of `text`, the source of `parsed`, to the nodes of `root`: a comment
// line that holds a key and its value becomes that key, commented out, in the table it stands in;
// other comment lines go to the next key or table header below them, or after the last table when
// nothing follows.
void AttachComments(TomlNode& root, const toml::table& parsed, std::string_view text);

// The tree as TOML text.
std::string Write(const TomlNode& root);

}  // namespace vxu::config::detail
