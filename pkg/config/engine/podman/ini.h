// An INI document (sections of key = value lines) that keeps what it does not understand: values
// are kept as their raw text, including values that run over several lines (arrays and
// multi-line strings of TOML, which is what Podman's containers.conf really is), and comment lines
// stay with the key or section that follows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace vxu::engine::podman {

struct LoadOptions {
  // A line holding only a key is a key without a value instead of an error.
  bool AllowBooleanKeys = false;
  // Quotes around a value stay part of it instead of being taken off.
  bool PreserveSurroundedQuote = false;
};

struct Key {
  std::string Name;
  std::string Value;
  // A key written without "=" and value.
  bool Boolean = false;
  std::vector<std::string> Comments;
};

class Section {
 public:
  explicit Section(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  const std::vector<Key>& Keys() const { return keys_; }
  // The value of `key`, "" when there is no such key. Reading never adds the key.
  std::string Value(std::string_view key) const;
  bool HasKey(std::string_view key) const;
  // Sets `key` to `value`, appending the key when it is new.
  void Set(std::string_view key, std::string value);
  // Removes `key` with the comment lines above it.
  void Delete(std::string_view key);
  // Whether the section holds neither keys nor comment lines.
  bool Empty() const { return keys_.empty() && comments_.empty() && trailing_.empty(); }

 private:
  friend class File;
  // Adds a key read from a file; a key read again replaces the earlier one, as the last
  // occurrence is the one that counts.
  void put(Key key);

  std::string name_;
  std::vector<std::string> comments_;
  std::vector<Key> keys_;
  // Comment lines after the section's last key.
  std::vector<std::string> trailing_;
};

class File {
 public:
  File();

  static Result<File> Parse(std::string_view text, LoadOptions options);

  // The section `name`, appended empty when the document has none.
  Section& GetSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);
  void DeleteSection(std::string_view name);

  // The document's text: sections in order, separated by blank lines, with no indentation; ""
  // for a document without keys, sections or comments.
  std::string String() const;

 private:
  size_t sectionIndex(std::string_view name);

  // The first section is the unnamed one of the keys before any section header.
  std::vector<Section> sections_;
};

}  // namespace vxu::engine::podman
