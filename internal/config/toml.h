// The configuration file as a TOML tree that keeps what a reader of the file sees beyond the
// values: the comment lines above keys and tables, the comments that end their lines, keys that
// are commented out, and keys that the configuration record does not know. Changing one key and
// writing the tree back leaves the rest of the file as it was, up to ordering and spacing.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/base/error.h"
#include "internal/config/config.h"

namespace vxu::tomltree {
struct Node;
}

namespace vxu::config {

// A value a caller stores in the tree.
using Value = std::variant<bool, std::int64_t, std::string, std::vector<std::string>,
                           std::vector<std::int64_t>>;

// Keys are dotted paths ("vxu-container-runtime.modes.cdi.spec-dirs"), split at every ".".
class Toml {
 public:
  Toml();  // an empty tree
  ~Toml();
  Toml(const Toml& other);
  Toml& operator=(const Toml& other);
  Toml(Toml&& other) noexcept;
  Toml& operator=(Toml&& other) noexcept;

  // Parses TOML text; `sourceName` names it in error messages. The error is the TOML reader's, or
  // one naming `sourceName` when the text nests deeper than any configuration does.
  static Result<Toml> Parse(std::string_view text, std::string_view sourceName = {});
  // The tree of a record: every field under its key, zero values included.
  static Toml FromConfig(const config::Config& record);

  // The value in effect at `key`; null when the key is absent, commented out or a table.
  const toml::node* Get(std::string_view key) const;
  // True when `key` is written in the tree as a commented-out value.
  bool IsCommented(std::string_view key) const;

  // Stores `value` at `key` as a key in effect, creating missing tables; the comments already on
  // the key stay. Fails when the key or one of its tables is held by a value of another kind.
  Result<> Set(std::string_view key, Value value);
  // Stores `value` at `key` with the given comment lines and commented state and no comment at
  // the end of its line; the commented-out copies below the key stay. A key in effect brings the
  // tables on its way into effect.
  Result<> SetWithComment(std::string_view key, std::vector<std::string> comment, bool commented,
                          Value value);
  // Removes the key (value or table) if present.
  void Delete(std::string_view key);

  // GetDefault with the tree's keys applied: "failed to unmarshal config: %v" on a wrong value.
  Result<config::Config> Config() const;

  // Comments out the suggested values where the tree leaves them at their defaults, then writes
  // the tree: keys in alphabetical order, each table's plain keys before its sub-tables, every
  // table headed by its full dotted name, comments starting with "#" directly followed by their
  // text. Returns the number of bytes written.
  Result<std::size_t> Save(std::ostream& out);

 private:
  explicit Toml(std::unique_ptr<tomltree::Node> root);
  void commentDefaults();
  Result<> store(std::string_view key, tomltree::Node node);
  std::unique_ptr<tomltree::Node> root_;
};

struct TomlOptions {
  std::string configFile;  // empty: no file, the default tree
};

// The tree of the configuration file `configFile`; the default tree when none is given or the
// file does not exist. A file that cannot be read is "failed to load specified config file: %w";
// one that is not TOML gives the reader's error.
Result<Toml> New(const TomlOptions& options = {});

// The record of the configuration file `configFile`, the same as New(...)->Config() with the same
// errors: the defaults when the file does not exist. Only the values in effect are read, not the
// comments and commented-out keys that the tree keeps for writing the file back.
Result<config::Config> LoadConfig(const std::string& configFile);

}  // namespace vxu::config
