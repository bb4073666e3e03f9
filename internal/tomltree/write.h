// Writing a tree as TOML text: each table's plain keys, then its sub-tables and arrays of tables,
// every table headed by its full dotted name. A table that holds only sub-tables gets no header
// of its own unless a comment goes with it; TOML makes it from its sub-tables' headers.
#pragma once

#include <string>

#include "internal/tomltree/node.h"

namespace vxu::tomltree {

struct WriteStyle {
  // Keys in byte order instead of the tree's order.
  bool sortKeys = false;
  // Comments as "#" directly followed by their text, the form in which a commented-out key is
  // taken back in by removing the "#"; otherwise as they were read.
  bool trimComments = false;
  // How the tables inside an array of tables are written.
  TableForm form;
};

std::string Write(const Node& root, const WriteStyle& style);

}  // namespace vxu::tomltree
