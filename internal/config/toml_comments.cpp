// Taking the comment lines of a file into its tree. The TOML reader drops comments but tells where
// every key and value stands, so a line is a comment line when it starts with "#" and lies outside
// every value (a multi-line string may hold lines that start with "#").
#include <map>
#include <optional>

#include "internal/config/toml_node.h"

namespace vxu::config::detail {
namespace {

using Path = std::vector<std::string>;

struct sourceMap {
  std::vector<bool> occupied;           // by line number: inside a value
  std::map<std::size_t, Path> anchors;  // by line number: the node whose key or header is there

  void Occupy(const toml::source_region& region) {
    if (occupied.size() <= region.end.line)
      occupied.resize(region.end.line + 1);
    for (auto line = region.begin.line; line <= region.end.line; ++line)
      occupied[line] = true;
  }
  bool Occupied(std::size_t line) const { return line < occupied.size() && occupied[line]; }
};

bool isTableArray(const toml::node& node) {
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

// Everything inside an array of tables belongs to the array's node: its elements are values, not
// nodes of the tree.
void mapSource(const toml::table& table, Path& path, const Path* tableArray, sourceMap& map) {
  for (auto&& [key, value] : table) {
    path.emplace_back(key.str());
    const Path& target = tableArray != nullptr ? *tableArray : path;
    const toml::table* sub = value.as_table();
    if (sub != nullptr && !sub->is_inline()) {
      map.anchors[value.source().begin.line] = target;
      mapSource(*sub, path, tableArray, map);
    } else if (isTableArray(value)) {
      const Path arrayPath = target;
      map.anchors[key.source().begin.line] = arrayPath;
      for (const auto& element : *value.as_array()) {
        map.anchors[element.source().begin.line] = arrayPath;
        mapSource(*element.as_table(), path, &arrayPath, map);
      }
    } else {
      map.Occupy(value.source());
      map.anchors[key.source().begin.line] = target;
    }
    path.pop_back();
  }
}

// The path of the one key that `text` sets, and the value at its end (a table for a header).
struct singleKey {
  Path path;
  const toml::node* end;
};

std::optional<toml::table> parseLine(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

std::optional<singleKey> onlyKey(const toml::table& parsed) {
  singleKey found{{}, &parsed};
  while (const toml::table* table = found.end->as_table()) {
    if (table->size() != 1 || (table->is_inline() && !found.path.empty()))
      break;
    const auto only = table->begin();
    found.path.emplace_back(only->first.str());
    found.end = &only->second;
  }
  if (found.path.empty())
    return std::nullopt;
  return found;
}

TomlNode* nodeAt(TomlNode& root, const Path& path) {
  TomlNode* node = &root;
  for (const auto& key : path) {
    const auto it = node->children.find(key);
    if (it == node->children.end())
      return nullptr;
    node = &it->second;
  }
  return node;
}

// The table at `path`, made when missing; null when a value holds its place.
TomlNode* tableAt(TomlNode& root, const Path& path) {
  TomlNode* node = &root;
  for (const auto& key : path) {
    node = &node->children[key];
    if (!node->IsTable())
      return nullptr;
  }
  return node;
}

class commentReader {
 public:
  commentReader(TomlNode& root, sourceMap map) : root_(root), map_(std::move(map)) {}

  void Line(std::size_t number, std::string_view line) {
    if (const auto anchor = map_.anchors.find(number); anchor != map_.anchors.end()) {
      if (TomlNode* node = nodeAt(root_, anchor->second))
        attach(*node);
    }
    if (map_.Occupied(number))
      return;
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
      return;
    line.remove_prefix(start);
    if (line.starts_with('#')) {
      commentLine(line.substr(1));
    } else if (line.starts_with('[')) {
      section_ = headerPath(line);
    }
  }

  void End() { attach(root_); }

 private:
  void attach(TomlNode& node) {
    node.comment.insert(node.comment.end(), pending_.begin(), pending_.end());
    pending_.clear();
    headerInPending_.reset();
  }

  void commentLine(std::string_view text) {
    const auto start = text.find_first_not_of(" \t");
    const std::string body(start == std::string_view::npos ? "" : text.substr(start));
    if (restoreKey(body))
      return;
    if (auto header = commentedHeader(body)) {
      section_ = std::move(header);
      headerInPending_ = pending_.size();
    }
    pending_.push_back(body);
  }

  // A commented-out key comes back as that key, commented, unless the key is already there.
  bool restoreKey(const std::string& body) {
    if (!section_)
      return false;
    const auto parsed = parseLine(body);
    if (!parsed)
      return false;
    const auto key = onlyKey(*parsed);
    if (!key || key->end->is_table())
      return false;
    Path path = *section_;
    path.insert(path.end(), key->path.begin(), key->path.end() - 1);
    TomlNode* table = tableAt(root_, path);
    if (table == nullptr || table->children.contains(key->path.back()))
      return false;
    TomlNode node(*key->end);
    node.commented = true;
    // The commented header of this key's table is replaced by the table itself.
    if (headerInPending_)
      pending_.erase(pending_.begin() + *headerInPending_);
    headerInPending_.reset();
    node.comment = std::move(pending_);
    pending_.clear();
    table->children.emplace(key->path.back(), std::move(node));
    return true;
  }

  static std::optional<Path> commentedHeader(const std::string& body) {
    if (!body.starts_with('[') || body.starts_with("[["))
      return std::nullopt;
    return headerPath(body);
  }

  // The table a header line opens; nullopt for an array of tables, whose elements hold no nodes.
  static std::optional<Path> headerPath(std::string_view line) {
    const auto parsed = parseLine(line);
    if (!parsed)
      return std::nullopt;
    const auto key = onlyKey(*parsed);
    if (!key || !key->end->is_table())
      return std::nullopt;
    return key->path;
  }

  TomlNode& root_;
  sourceMap map_;
  std::optional<Path> section_ = Path{};
  std::vector<std::string> pending_;
  std::optional<std::size_t> headerInPending_;
};

}  // namespace

void AttachComments(TomlNode& root, const toml::table& parsed, std::string_view text) {
  sourceMap map;
  Path path;
  mapSource(parsed, path, nullptr, map);
  commentReader reader(root, std::move(map));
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
}

}  // namespace vxu::config::detail
