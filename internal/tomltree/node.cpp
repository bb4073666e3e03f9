/*
 * Turns a parsed TOML table into the tree that programs edit, and copies such trees. FromTable
 * restores the order of the source text, and KeepLayout later carries order and comments from an
 * earlier tree over to a changed one. Each node owns its value, so values are cloned rather than
 * shared with the parsed table.
 */
#include "internal/tomltree/node.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <type_traits>

namespace vxu::tomltree {

std::unique_ptr<toml::node> Clone(const toml::node& node) {
  // visit passes the node as its concrete type, which is what lets make_unique copy it whole.
  return node.visit([](const auto& typed) -> std::unique_ptr<toml::node> {
    return std::make_unique<std::remove_cvref_t<decltype(typed)>>(typed);
  });
}

bool IsTableArray(const toml::node& node) {
  const toml::array* array = node.as_array();
  if (array == nullptr || array->empty())
    return false;
  for (const auto& element : *array) {
    const toml::table* table = element.as_table();
    if (table == nullptr || table->is_inline())
      return false;
  }
  return true;
}

Node::Node(const toml::node& leaf) : value(Clone(leaf)) {}

// Written out because a unique_ptr cannot be copied. A null value stays null, so the copy of a
// table is still a table; copying the children comes back here for each level.
Node::Node(const Node& other)
    : comment(other.comment),
      trailing(other.trailing),
      below(other.below),
      commented(other.commented),
      value(other.value ? Clone(*other.value) : nullptr),
      children(other.children) {}

Node& Node::operator=(const Node& other) {
  if (this != &other)
    *this = Node(other);
  return *this;
}

Node FromTable(const toml::table& table, const TableForm& form) {
  using Member = std::pair<const toml::key*, const toml::node*>;
  std::vector<Member> members;
  for (auto&& [key, value] : table)
    members.emplace_back(&key, &value);
  // Keys added after reading have no place in the text and follow those that have one.
  const auto position = [](const Member& member) {
    const auto& begin = member.first->source().begin;
    constexpr auto unplaced = std::numeric_limits<toml::source_index>::max();
    return begin.line == 0 ? std::tuple(unplaced, unplaced) : std::tuple(begin.line, begin.column);
  };
  std::ranges::stable_sort(members, {}, position);

  Node node;
  for (const auto& [key, value] : members) {
    const toml::table* sub = value->as_table();
    const bool asTable = sub != nullptr && (form.expandInlineTables || !sub->is_inline());
    // An array of tables is no table itself, so it becomes a single leaf holding the whole array.
    node.children.emplace(std::string(key->str()), asTable ? FromTable(*sub, form) : Node(*value));
  }
  return node;
}

void KeepLayout(Node& target, const Node& layout) {
  decltype(target.children) ordered;
  for (const auto& [key, before] : layout.children) {
    const auto at = target.children.find(key);
    if (at == target.children.end())
      continue;
    Node& node = at->second;
    if (node.IsTable() && before.IsTable()) {
      KeepLayout(node, before);
    } else {
      node.comment = before.comment;
      node.trailing = before.trailing;
    }
    ordered.emplace(key, std::move(node));
  }
  // Nodes whose keys `layout` holds were moved out above and must be skipped. With layout a, b, c
  // and target c, d, a the result is a, c, d.
  for (auto& [key, node] : target.children) {
    if (!layout.children.contains(key))
      ordered.emplace(key, std::move(node));
  }
  target.children = std::move(ordered);
  target.comment = layout.comment;
  target.trailing = layout.trailing;
}

}  // namespace vxu::tomltree
