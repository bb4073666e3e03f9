#include "pkg/config/engine/toml.h"

#include <fmt/ranges.h>

#include <cstdint>
#include <limits>
#include <sstream>

#include "internal/base/gofmt.h"
#include "internal/tomltree/nesting.h"
#include "internal/tomltree/read.h"
#include "internal/tomltree/write.h"
#include "pkg/config/engine/config_file.h"

namespace vxu::engine {
namespace {

// Inline tables stay inline, comments stay as the administrator wrote them.
constexpr tomltree::TableForm tableForm{.expandInlineTables = false};

std::string joinPath(KeyPath::const_iterator begin, KeyPath::const_iterator end) {
  return fmt::format("{}", fmt::join(begin, end, "."));
}

Result<> appendJson(toml::array& array, const nlohmann::json& value);

// Hands the TOML form of `value` to `put`, which stores it in a table or an array.
template <typename Put>
Result<> convertJson(const nlohmann::json& value, Put&& put) {
  using Type = nlohmann::json::value_t;
  // `put` runs after the whole value has been converted, so a nested element without a TOML form
  // leaves the destination untouched.
  switch (value.type()) {
    case Type::object: {
      auto table = TomlFromJson(value);
      if (!table)
        return Fail(table.error());
      put(std::move(*table));
      return {};
    }
    case Type::array: {
      toml::array array;
      for (const auto& element : value) {
        if (auto appended = appendJson(array, element); !appended)
          return appended;
      }
      put(std::move(array));
      return {};
    }
    case Type::string:
      put(value.get<std::string>());
      return {};
    case Type::boolean:
      put(value.get<bool>());
      return {};
    case Type::number_integer:
      put(value.get<int64_t>());
      return {};
    case Type::number_unsigned:
      // The tree holds signed 64-bit integers: 9223372036854775807 passes, while
      // 9223372036854775808 is refused instead of turning negative.
      if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Fail(Errorf("integer {} is too large for TOML", value.get<uint64_t>()));
      put(value.get<int64_t>());
      return {};
    case Type::number_float:
      put(value.get<double>());
      return {};
    default:
      return Fail(Errorf("JSON {} has no TOML form", value.type_name()));
  }
}

Result<> appendJson(toml::array& array, const nlohmann::json& value) {
  return convertJson(value, [&](auto&& item) { array.push_back(std::move(item)); });
}

}  // namespace

Result<KeyPath> SplitKey(const std::string& key) {
  if (key.find('.') == std::string::npos)
    return KeyPath{key};
  KeyPath path;
  std::string_view rest(key);
  // For "a.b" the first pass takes "a" and leaves "b"; the second finds no dot and takes the rest.
  // An empty piece, as in "a..b" or "a.", is an error.
  for (size_t dot = rest.find('.');; dot = rest.find('.')) {
    path.emplace_back(rest.substr(0, dot));
    if (path.back().empty())
      return Fail(Errorf("invalid key {}", Quote(key)));
    if (dot == std::string_view::npos)
      return path;
    rest.remove_prefix(dot + 1);
  }
}

Result<TomlFile> ParseTomlFile(std::string_view text, std::string_view sourceName) {
  // Nesting is checked on the raw text, so a text beyond the bound is refused before the parser
  // sees it.
  if (auto bounded = tomltree::CheckNesting(text, sourceName); !bounded)
    return Fail(bounded.error());
  try {
    toml::table tree = toml::parse(text);
    // The layout is read while `tree` still holds its content; the move comes after.
    tomltree::Node layout = tomltree::Read(tree, text, {.form = tableForm});
    return TomlFile{std::move(tree), std::move(layout)};
  } catch (const toml::parse_error& err) {
    return Fail(Errorf("toml: line {}, column {}: {}", err.source().begin.line,
                       err.source().begin.column, err.description()));
  }
}

Result<toml::table> ParseToml(std::string_view text) {
  auto file = ParseTomlFile(text, "");
  if (!file)
    return Fail(file.error());
  return std::move(file->tree);
}

Result<TomlFile> LoadTomlFile(const std::string& path, const logger::Logger& log) {
  auto exists = ConfigFileExists(path, log, "Config file does not exist; using empty config");
  if (!exists)
    return Fail(exists.error());
  if (!*exists)
    return TomlFile{};
  auto content = ReadConfigFile(path, log);
  if (!content)
    return Fail(content.error());
  return ParseTomlFile(*content, path);
}

// An empty path gives the root itself, which Erase relies on for a path of one key.
const toml::node* Find(const toml::table& root, const KeyPath& path) {
  const toml::node* node = &root;
  for (const auto& key : path) {
    const auto* table = node->as_table();
    node = table ? table->get(key) : nullptr;
    if (!node)
      return nullptr;
  }
  return node;
}

toml::table* FindTable(toml::table& root, const KeyPath& path) {
  auto* node = const_cast<toml::node*>(Find(root, path));
  return node ? node->as_table() : nullptr;
}

std::string TextAt(const toml::table& root, const KeyPath& path) {
  const auto* node = Find(root, path);
  const auto* text = node ? node->as_string() : nullptr;
  return text ? text->get() : "";
}

Result<toml::table*> EnsureTable(toml::table& root, const KeyPath& path) {
  toml::table* table = &root;
  for (auto key = path.begin(); key != path.end(); ++key) {
    // emplace leaves an existing entry alone and returns it, so this step both finds and creates.
    // A value in the way can only be met in a table that was there before, so a failure leaves no
    // new tables behind. With a value at a.b, the path a.b.c fails naming "a.b".
    auto [entry, inserted] = table->emplace<toml::table>(*key);
    table = entry->second.as_table();
    if (!table)
      return Fail(Errorf("{} is not a table", Quote(joinPath(path.begin(), key + 1))));
  }
  return table;
}

Result<> SetNode(toml::table& root, const KeyPath& path, const toml::node& value) {
  auto parent = EnsureTable(root, KeyPath(path.begin(), path.end() - 1));
  if (!parent)
    return Fail(parent.error());
  // visit passes the node in its concrete type, from which insert_or_assign stores a copy.
  value.visit([&](const auto& node) { (*parent)->insert_or_assign(path.back(), node); });
  return {};
}

Result<toml::table> TomlFromJson(const nlohmann::json& object) {
  if (!object.is_object())
    return Fail(Errorf("JSON {} is not a table", object.type_name()));
  toml::table table;
  for (const auto& [key, value] : object.items()) {
    auto stored =
        convertJson(value, [&](auto&& node) { table.insert_or_assign(key, std::move(node)); });
    // Nested objects each add their key: {"a": {"b": null}} fails with `key "a": key "b": JSON
    // null has no TOML form`.
    if (!stored)
      return Fail(Errorf("key {}: {}", Quote(key), stored.error()));
  }
  return table;
}

Result<> SetJson(toml::table& root, const KeyPath& path, const nlohmann::json& value) {
  // The value is converted into a table of its own first, so one without a TOML form leaves `root`
  // unchanged.
  toml::table holder;
  auto converted = convertJson(
      value, [&](auto&& node) { holder.insert_or_assign(path.back(), std::move(node)); });
  if (!converted)
    return converted;
  return SetNode(root, path, *holder.get(path.back()));
}

// Tables are merged by recursion, so keys found only in `target` stay. A source key "a.b" holding
// 1 sets b inside table a. Entries merged before a failure remain in `target`.
Result<> Merge(toml::table& target, const toml::table& source) {
  for (const auto& [key, node] : source) {
    auto path = SplitKey(std::string(key.str()));
    if (!path)
      return Fail(path.error());
    const auto* table = node.as_table();
    if (!table) {
      if (auto set = SetNode(target, *path, node); !set)
        return set;
      continue;
    }
    auto destination = EnsureTable(target, *path);
    if (!destination)
      return Fail(destination.error());
    if (auto merged = Merge(**destination, *table); !merged)
      return merged;
  }
  return {};
}

void Erase(toml::table& root, const KeyPath& path) {
  if (auto* parent = FindTable(root, KeyPath(path.begin(), path.end() - 1)))
    parent->erase(path.back());
}

void PruneEmptyTables(toml::table& root, const KeyPath& path) {
  // For the path a.b.c this tries a.b.c, a.b and then a. A missing prefix is passed over, as the
  // entry may be erased already. The first one that holds something or is not a table ends the
  // walk, since its parents are not empty either.
  for (size_t length = path.size(); length > 0; --length) {
    const KeyPath prefix(path.begin(), path.begin() + static_cast<ptrdiff_t>(length));
    const auto* node = Find(root, prefix);
    if (!node)
      continue;
    const auto* table = node->as_table();
    if (!table || !table->empty())
      return;
    Erase(root, prefix);
  }
}

std::string TomlString(std::string_view text) {
  std::ostringstream out;
  // Without the flags for literal and multi-line strings, toml++ writes double quotes and escapes
  // line breaks, so the result stays on one line.
  out << toml::toml_formatter(toml::value<std::string>(text),
                              toml::format_flags::allow_unicode_strings);
  return out.str();
}

std::string RenderToml(const toml::table& root, const tomltree::Node& layout) {
  if (root.empty())
    return "";
  tomltree::Node tree = tomltree::FromTable(root, tableForm);
  tomltree::KeepLayout(tree, layout);
  return tomltree::Write(tree, {.form = tableForm});
}

}  // namespace vxu::engine
