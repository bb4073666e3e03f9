// A TOML tree that keeps what a reader of the file sees beyond the values: the comment lines
// above keys and tables, the comment at the end of a key's or header's line, keys that are
// commented out with the commented-out copies below them, and the order of the keys. The TOML
// reader parses; this tree is what the programs change and write back.
#pragma once

#include <toml++/toml.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxu::tomltree {

struct Node;

// A table's keys in the order they were read or added, looked up by name in logarithmic time.
template <typename Value>
class OrderedChildren {
 public:
  using Entry = std::pair<std::string, Value>;
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  iterator find(std::string_view key) {
    const auto at = index_.find(key);
    return at == index_.end() ? end() : begin() + static_cast<std::ptrdiff_t>(at->second);
  }
  const_iterator find(std::string_view key) const {
    const auto at = index_.find(key);
    return at == index_.end() ? end() : begin() + static_cast<std::ptrdiff_t>(at->second);
  }
  bool contains(std::string_view key) const { return index_.contains(key); }

  // The child `key`, appended as an empty table when missing.
  Value& operator[](std::string_view key) {
    return emplace(std::string(key), Value()).first->second;
  }
  // Appends `value` unless `key` is there; the entry of `key` and whether it was appended.
  std::pair<iterator, bool> emplace(std::string key, Value value) {
    if (auto at = find(key); at != end())
      return {at, false};
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
    return {end() - 1, true};
  }
  // Replaces the value of `key` in its place, or appends it.
  void insert_or_assign(std::string key, Value value) {
    if (auto at = find(key); at != end()) {
      at->second = std::move(value);
      return;
    }
    emplace(std::move(key), std::move(value));
  }
  void erase(std::string_view key) {
    const auto at = index_.find(key);
    if (at == index_.end())
      return;
    const std::size_t removed = at->second;
    index_.erase(at);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(removed));
    for (auto& [name, position] : index_) {
      if (position > removed)
        --position;
    }
  }

 private:
  std::vector<Entry> entries_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

struct Node {
  std::vector<std::string> comment;     // lines above the node, each the text after its "#"
  std::optional<std::string> trailing;  // the text after the "#" that ends its key's line
  // Lines right below a key: commented-out copies of it. Lines at the end of the section of a
  // table or an array of tables: comments that hold a commented-out key with no place elsewhere.
  std::vector<std::string> below;
  bool commented = false;             // a key, or a table of such keys, written as comments
  std::unique_ptr<toml::node> value;  // a value of any kind but a table; null for a table
  OrderedChildren<Node> children;     // a table's keys

  Node() = default;
  explicit Node(const toml::node& leaf);
  Node(const Node& other);
  Node& operator=(const Node& other);
  Node(Node&&) noexcept = default;
  Node& operator=(Node&&) noexcept = default;

  bool IsTable() const { return value == nullptr; }
};

std::unique_ptr<toml::node> Clone(const toml::node& node);

// An array of tables written as [[name]] sections: not empty, and no element inline.
bool IsTableArray(const toml::node& node);

struct TableForm {
  // Inline tables become table nodes, so that their keys can be reached by key paths; otherwise
  // they stay values and are written inline again.
  bool expandInlineTables = false;
};

// A node for every key of `table`, in the order of the keys in the text `table` was read from;
// keys that were not read from text follow, in byte order.
Node FromTable(const toml::table& table, const TableForm& form);

// Gives `target` the comments and key order of `layout`, the tree of the same file before it was
// changed: keys that `layout` holds come first, in its order, with its comments; the others
// follow in their own order, without comments.
void KeepLayout(Node& target, const Node& layout);

}  // namespace vxu::tomltree
