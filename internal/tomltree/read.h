// Reading a TOML text into a tree that keeps its comments. The TOML reader drops comments but
// tells where every key and value stands, so a line is a comment line when it starts with "#" and
// lies outside every value (a multi-line string may hold lines that start with "#"), and a comment
// ends a key's line when it follows the key's value.
#pragma once

#include <toml++/toml.h>

#include <string_view>

#include "internal/tomltree/node.h"

namespace vxu::tomltree {

struct ReadOptions {
  TableForm form;
  // A comment line that holds one plain key and its value, standing in a table that has no such
  // key, becomes that key, commented out; in a table that has the key, it stays a comment right
  // below that key. A line "#[name]" followed by such lines makes the table `name` of commented
  // keys when the tree has no table there, up to the next key in effect. Comment lines that hold
  // such a key with no place to come back (its name is a table's, a value holds the place of its
  // table, or it stands in an array of tables) go to the end of their section, not to the node
  // below them. Any other comment stays a comment.
  bool restoreCommentedKeys = false;
};

// The tree of `parsed` with the comments of `text`, the source of `parsed`: comment lines go to the
// next key or table header below them, or after the last table when nothing follows; a comment at
// the end of a key's or header's line goes to that key or table. Comments inside a multi-line
// value or an array of tables go to the key of that value or array.
Node Read(const toml::table& parsed, std::string_view text, const ReadOptions& options);

}  // namespace vxu::tomltree
