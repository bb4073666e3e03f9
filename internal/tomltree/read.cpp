#include "internal/tomltree/read.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/tomltree/nesting.h"

namespace vxu::tomltree {
namespace {

using Path = std::vector<std::string>;

struct ValueEnd {
  Path path;
  std::size_t column;  // one past the value's last character, counted in characters from 1
};

struct SourceMap {
  std::vector<bool> occupied;            // by line number: inside a value
  std::map<std::size_t, Path> anchors;   // by line number: the node whose key or header is there
  std::map<std::size_t, ValueEnd> ends;  // by line number: the value that ends there
  std::set<std::size_t> inTableArrays;   // lines whose nodes belong to an array of tables

  void Occupy(const toml::source_region& region) {
    if (occupied.size() <= region.end.line)
      occupied.resize(region.end.line + 1);
    for (auto line = region.begin.line; line <= region.end.line; ++line)
      occupied[line] = true;
  }
  bool Occupied(std::size_t line) const { return line < occupied.size() && occupied[line]; }
};

// Everything inside an array of tables belongs to the array's node: its elements are values, not
// nodes of the tree.
void mapSource(const toml::table& table, Path& path, const Path* tableArray, SourceMap& map) {
  for (auto&& [key, value] : table) {
    path.emplace_back(key.str());
    const Path& target = tableArray != nullptr ? *tableArray : path;
    const toml::table* sub = value.as_table();
    if (tableArray != nullptr)
      map.inTableArrays.insert(key.source().begin.line);
    if (sub != nullptr && !sub->is_inline()) {
      map.anchors[value.source().begin.line] = target;
      mapSource(*sub, path, tableArray, map);
    } else if (IsTableArray(value)) {
      const Path arrayPath = target;
      map.anchors[key.source().begin.line] = arrayPath;
      for (const auto& element : *value.as_array()) {
        map.anchors[element.source().begin.line] = arrayPath;
        map.inTableArrays.insert(element.source().begin.line);
        mapSource(*element.as_table(), path, &arrayPath, map);
      }
    } else {
      map.Occupy(value.source());
      map.anchors[key.source().begin.line] = target;
      map.ends[value.source().end.line] = {target, value.source().end.column};
      if (tableArray != nullptr)
        map.inTableArrays.insert(value.source().end.line);
    }
    path.pop_back();
  }
}

// The byte offset of the character at `column` (counted from 1) of `line`.
std::size_t byteOffset(std::string_view line, std::size_t column) {
  std::size_t characters = 1;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool continuation = (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80;
    if (!continuation && characters++ == column)
      return i;
  }
  return line.size();
}

// The text after the "#" of a comment that `rest` holds after blanks; nullopt when `rest` holds
// anything else.
std::optional<std::string> commentIn(std::string_view rest) {
  const auto start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos || rest[start] != '#')
    return std::nullopt;
  return std::string(rest.substr(start + 1));
}

// The comment that ends a header line: the header's keys may be quoted and hold "#" or "]".
std::optional<std::string> headerComment(std::string_view line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (quote == '"' && c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      return std::string(line.substr(i + 1));
    }
  }
  return std::nullopt;
}

// A comment line is read as TOML only within the nesting bound that the file itself was checked
// against; a deeper one stays a comment.
std::optional<toml::table> parseLine(std::string_view text) {
  if (!CheckNesting(text, ""))
    return std::nullopt;
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

std::string_view trimmed(std::string_view text) {
  const auto start = text.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The one plain key that a comment line sets and its value, a node of the tree, when it sets
// exactly one key that is not a dotted one. A header of an array of tables, which TOML reads as a
// key that holds an array, is a header, not a key.
std::optional<std::pair<std::string, Node>> commentedKey(std::string_view text) {
  if (trimmed(text).starts_with('['))
    return std::nullopt;
  const auto parsed = parseLine(text);
  if (!parsed || parsed->size() != 1)
    return std::nullopt;
  const auto only = parsed->cbegin();
  // A dotted key is parsed as a table holding the rest; so is an inline table, which may stay a
  // comment too.
  if (only->second.is_table())
    return std::nullopt;
  return std::pair(std::string(only->first.str()), Node(only->second));
}

// The table that a header line "[a.b]" opens; nullopt for anything else, an array of tables too.
std::optional<Path> headerPath(std::string_view line) {
  if (line.starts_with("[["))
    return std::nullopt;
  const auto parsed = parseLine(line);
  if (!parsed)
    return std::nullopt;
  Path path;
  const toml::table* table = &*parsed;
  while (table->size() == 1 && !table->is_inline()) {
    const auto only = table->cbegin();
    path.emplace_back(only->first.str());
    table = only->second.as_table();
    if (table == nullptr)
      return std::nullopt;
  }
  if (path.empty() || !table->empty())
    return std::nullopt;
  return path;
}

bool isCommentedHeader(std::string_view text) {
  return headerPath(trimmed(text)).has_value();
}

// The blocks that end a section are written after its keys as one block, and read again in order:
// a commented header in an earlier block would make the commented-out keys of a later one keys of
// its table. So the lines of a block above its first commented header go above the first commented
// header of the blocks before it, where they are read again as they were read; the rest follows.
void endSection(Node& section, const std::vector<std::string>& lines) {
  const auto header = std::ranges::find_if(lines, isCommentedHeader);
  section.below.insert(std::ranges::find_if(section.below, isCommentedHeader), lines.begin(),
                       header);
  section.below.insert(section.below.end(), header, lines.end());
}

Node* nodeAt(Node& root, const Path& path) {
  Node* node = &root;
  for (const auto& key : path) {
    const auto it = node->children.find(key);
    if (it == node->children.end())
      return nullptr;
    node = &it->second;
  }
  return node;
}

class CommentReader {
 public:
  CommentReader(Node& root, SourceMap map, bool restoreKeys)
      : root_(root), map_(std::move(map)), restoreKeys_(restoreKeys) {}

  void Line(std::size_t number, std::string_view line) {
    if (const auto anchor = map_.anchors.find(number); anchor != map_.anchors.end()) {
      if (Node* node = nodeAt(root_, anchor->second))
        attach(*node);
      // A key in effect stands in the table of the last header, whatever commented header came
      // before it; so do the commented keys that follow it.
      if (map_.Occupied(number))
        section_ = headerSection_;
    }
    const std::string_view text = trimmed(line);
    if (const auto end = map_.ends.find(number); end != map_.ends.end()) {
      trailing(number, end->second.path,
               commentIn(line.substr(byteOffset(line, end->second.column))));
    } else if (!map_.Occupied(number) && text.starts_with('[')) {
      const auto anchor = map_.anchors.find(number);
      if (anchor != map_.anchors.end()) {
        trailing(number, anchor->second, headerComment(text));
        sectionNode_ = anchor->second;
      }
      headerSection_ = headerPath(text);
      section_ = headerSection_;
    }
    if (map_.Occupied(number))
      return;
    if (text.starts_with('#'))
      commentLine(text.substr(1));
  }

  void End() { attach(root_); }

 private:
  void attach(Node& node) {
    const auto lines = takePending();
    node.comment.insert(node.comment.end(), lines.begin(), lines.end());
  }

  // The comment lines read since the last node, for the node they go with. A block that holds a
  // commented-out key that could not come back where it stands goes to the end of its section
  // instead: with another node it could be written where it comes back as a key.
  std::vector<std::string> takePending() {
    std::vector<std::string> lines = std::exchange(pending_, {});
    headerInPending_.reset();
    if (std::exchange(pendingHoldsKey_, false)) {
      if (Node* section = nodeAt(root_, sectionNode_)) {
        endSection(*section, lines);
        return {};
      }
    }
    return lines;
  }

  // Inside an array of tables a line's comment is one of the array's comment lines; one that holds
  // a commented-out key ends the array's section, where no key comes back.
  void trailing(std::size_t number, const Path& path, std::optional<std::string> comment) {
    if (!comment)
      return;
    Node* node = nodeAt(root_, path);
    if (node == nullptr)
      return;
    if (!map_.inTableArrays.contains(number))
      node->trailing = std::move(comment);
    else if (restoreKeys_ && commentedKey(*comment))
      endSection(*node, {std::move(*comment)});
    else
      node->comment.push_back(std::move(*comment));
  }

  void commentLine(std::string_view text) {
    if (restoreKeys_ && restoreKey(text))
      return;
    if (restoreKeys_) {
      if (auto header = headerPath(trimmed(text))) {
        section_ = std::move(header);
        headerInPending_ = pending_.size();
      }
    }
    pending_.emplace_back(text);
  }

  // A commented-out key comes back as that key, commented, unless the key is already there.
  bool restoreKey(std::string_view text) {
    auto key = commentedKey(text);
    if (!key)
      return false;
    Node* table = section_ ? commentedTable(*section_) : nullptr;
    const auto existing =
        table ? table->children.find(key->first) : OrderedChildren<Node>::iterator();
    if (table == nullptr || (existing != table->children.end() && existing->second.IsTable())) {
      pendingHoldsKey_ = true;
      return false;
    }
    if (existing != table->children.end()) {
      keepBelowKey(text, existing->second);
      return true;
    }
    Node& node = key->second;
    node.commented = true;
    // The commented header of this key's table is replaced by the table itself; the lines above
    // that header go with the table, so that no commented header stands between its keys.
    const std::size_t header = headerInPending_.value_or(0);
    if (headerInPending_)
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(header));
    const auto lines = takePending();
    const auto split = lines.begin() + static_cast<std::ptrdiff_t>(std::min(header, lines.size()));
    table->comment.insert(table->comment.end(), lines.begin(), split);
    node.comment.assign(split, lines.end());
    table->children.emplace(key->first, std::move(node));
    return true;
  }

  // A commented-out copy of a key that is there, in effect or commented out, goes with the comment
  // lines above it right below that key: it is written where it is read again as a comment of the
  // same table, after the key has come back.
  void keepBelowKey(std::string_view text, Node& key) {
    const auto lines = takePending();
    key.below.insert(key.below.end(), lines.begin(), lines.end());
    key.below.emplace_back(text);
  }

  // The table at `path`; the tables missing on the way are made, as tables of commented keys,
  // when a commented header names them. Null when a value holds a place on the way.
  Node* commentedTable(const Path& path) {
    Node* node = &root_;
    for (const auto& key : path) {
      auto [entry, made] = node->children.emplace(key, Node());
      if (made && !headerInPending_) {
        node->children.erase(key);
        return nullptr;
      }
      node = &entry->second;
      if (!node->IsTable())
        return nullptr;
      node->commented = node->commented || made;
    }
    return node;
  }

  Node& root_;
  SourceMap map_;
  bool restoreKeys_;
  std::optional<Path> headerSection_ = Path{};  // the table of the last header in effect
  std::optional<Path> section_ = Path{};        // the table that commented keys go to
  Path sectionNode_;                            // the table or array of tables of the last header
  std::vector<std::string> pending_;
  std::optional<std::size_t> headerInPending_;
  bool pendingHoldsKey_ = false;  // a commented-out key in pending_ found no place
};

}  // namespace

Node Read(const toml::table& parsed, std::string_view text, const ReadOptions& options) {
  Node root = FromTable(parsed, options.form);
  SourceMap map;
  Path path;
  mapSource(parsed, path, nullptr, map);
  CommentReader reader(root, std::move(map), options.restoreCommentedKeys);
  std::size_t number = 1;
  for (std::size_t start = 0; start <= text.size(); ++number) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    reader.Line(number, line);
    start = end + 1;
  }
  reader.End();
  return root;
}

}  // namespace vxu::tomltree
