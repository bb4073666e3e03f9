// TOML trees of engine configuration files (containerd, CRI-O): loading, key paths that create
// their tables on the way, merging JSON overrides, pruning tables left empty, and rendering with
// the comments and key order of the file that was read.
#pragma once

#include <toml++/toml.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"
#include "internal/tomltree/node.h"

namespace vxu::engine {

// The keys leading from a tree's top level to a node.
using KeyPath = std::vector<std::string>;

// An engine's file as read: the tree that is changed, and the file's comments and key order,
// which the changed tree is written with.
struct TomlFile {
  toml::table tree;
  tomltree::Node layout;
};

// Syntax errors are "toml: line N, column M: ..."; a text nested beyond any configuration file
// is an error naming `sourceName`.
Result<TomlFile> ParseTomlFile(std::string_view text, std::string_view sourceName);
Result<toml::table> ParseToml(std::string_view text);

// The path named by a dotted key ("crio.runtime.default_runtime"); a key without dots is a path
// of one key.
Result<KeyPath> SplitKey(const std::string& key);

// The tree held in the file at `path`; an empty tree when there is no such file. Read and syntax
// errors are returned as they are.
Result<TomlFile> LoadTomlFile(const std::string& path, const logger::Logger& log);

// The node at `path`, or null when a key on the way is missing or not a table.
const toml::node* Find(const toml::table& root, const KeyPath& path);
toml::table* FindTable(toml::table& root, const KeyPath& path);
// The text at `path`; "" when there is none or the value is not a text.
std::string TextAt(const toml::table& root, const KeyPath& path);

// The table at `path`, creating the missing tables; fails when a key on the way holds a value
// that is not a table.
Result<toml::table*> EnsureTable(toml::table& root, const KeyPath& path);

// Stores a copy of `value` at `path`, replacing what was there.
Result<> SetNode(toml::table& root, const KeyPath& path, const toml::node& value);

// The TOML form of a JSON value; null has none.
Result<toml::table> TomlFromJson(const nlohmann::json& object);
Result<> SetJson(toml::table& root, const KeyPath& path, const nlohmann::json& value);

// Merges `source` into `target`: a plain value replaces the one under its key, a table is merged
// into the table of that name. A key holding dots is a path of nested keys.
Result<> Merge(toml::table& target, const toml::table& source);

void Erase(toml::table& root, const KeyPath& path);

// Deletes the tables named by the prefixes of `path` that are empty, longest prefix first, so
// that removing an entry leaves no empty tables behind it.
void PruneEmptyTables(toml::table& root, const KeyPath& path);

// The TOML text of a string value: the text in double quotes, with TOML's escapes.
std::string TomlString(std::string_view text);

// The TOML text of the tree, with the comments and key order of `layout` where its keys are
// still there; "" for an empty tree.
std::string RenderToml(const toml::table& root, const tomltree::Node& layout = {});

}  // namespace vxu::engine
