// Reading YAML text as a stream of document events, so that a specification is decoded straight
// into its records without an intermediate tree. The events are those of a JSON value (objects
// with text keys, arrays, resolved scalars), which lets the JSON reader produce the same stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace vxu::cdi {

// The most nodes a specification may hold, in either encoding, aliases expanded. The
// specification of a 64-device host holds 6,000.
inline constexpr size_t MaxTreeNodes = 250'000;

// A scalar resolved to the JSON type a YAML 1.1 reader gives it.
struct Scalar {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, Text };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;  // Integer: a negative number
  uint64_t unsignedInteger = 0;
  double real = 0;
};

// Resolves a plain (unquoted, untagged) scalar the way YAML 1.1 readers do (the container
// engines' readers among them): null, bool (true, yes, on, ...), integers (decimal, 0x hex, 0 or
// 0o octal, 0b binary), floats, else text.
Scalar ResolvePlain(std::string_view plain);

// One step through a document. `text` is a key's or a text scalar's text; it stays valid until
// the next event is read.
struct DocumentEvent {
  enum class Type { Scalar, Key, ObjectStart, ObjectEnd, ArrayStart, ArrayEnd, End };
  Type type = Type::End;
  Scalar scalar;
  std::string_view text;
};

// The events of the first YAML document of a text (YAML 1.1, with libyaml). Quoted scalars are
// texts, plain ones are resolved (ResolvePlain). Duplicate keys, keys that are not scalars,
// nesting deeper than 200 levels and documents that expand beyond MaxTreeNodes or 32 MiB of text
// (alias bombs) are errors; an alias is read as the events of its anchored node.
class YamlReader {
 public:
  explicit YamlReader(std::string_view text);
  ~YamlReader();
  YamlReader(const YamlReader&) = delete;
  YamlReader& operator=(const YamlReader&) = delete;

  // The next event; End once the document's node is complete, or for good once reading failed.
  // An empty document ends without a node.
  const DocumentEvent& Next();
  // Reads to the end of the document; the first error found in the whole document, if any.
  std::optional<Error> Finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vxu::cdi
