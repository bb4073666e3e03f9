// The exact JSON reader and writer against the JSON library's own, on every input, read as a whole
// document and as the first value of a stream.
//
// Where both accept, the exact tree holds the library's values with their member order and
// duplicate handling (first place, last value), and keeps a number's text exactly where the
// library's tree would change it: the library reports each non-integer number with its text, and
// the exact reader must keep that text unless the double writes it back the same. The exact writer
// writes a tree as the library does, but for the markup characters and line separators it escapes.
// What each reader alone accepts is what it is meant to: the exact reader strings that are not
// UTF-8 (bytes and lone surrogate escapes it keeps) and numbers beyond a double (kept as text),
// the library a byte-order mark, text after a NUL byte (its end of input) and nesting deeper
// than the exact reader's bound. Whatever the
// exact reader reads, its writer writes a text that reads back to the same tree.
#include "internal/base/json_exact.h"

#include <bit>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/check.h"

using vxu::fuzz::Require;

namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// The library's reading of a text, built through its event interface so that each non-integer
// number arrives with its source text: such numbers are held as raw number texts.
class ReferenceReader {
 public:
  // The tree, or nothing when the library rejects the text. `wholeText` rejects text after the
  // value, as the exact reader's default does.
  std::optional<json> Read(std::string_view text, bool wholeText) {
    if (!json::sax_parse(text, this, json::input_format_t::json, wholeText))
      return std::nullopt;
    return std::move(root_);
  }

  size_t maxDepth() const { return maxDepth_; }

  // Whether the library stopped at what the exact reader keeps: bytes that are not UTF-8, a lone
  // surrogate escape, a number beyond a double. The library stops at the first error it meets.
  bool stoppedAtWhatExactKeeps() const {
    return error_.find("ill-formed UTF-8 byte") != std::string::npos ||
           error_.find("invalid string: surrogate U+") != std::string::npos ||
           error_.find("number overflow parsing") != std::string::npos;
  }

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(json::number_integer_t value) { return put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return put(value); }
  bool number_float(json::number_float_t, const std::string& text) {
    return put(vxu::RawJsonNumber(text));
  }
  bool string(std::string& value) { return put(std::move(value)); }
  bool binary(json::binary_t&) { return false; }  // never in JSON text
  bool start_object(size_t) { return open(json::value_t::object); }
  bool key(std::string& key) {
    member_ = &(*open_.back())[key];  // a repeated key keeps its place and takes the last value
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(json::value_t::array); }
  bool end_array() { return close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

 private:
  // Pointers into a container stay valid while it is open: its parent gains no value meanwhile.
  template <typename Value>
  json* place(Value&& value) {
    if (open_.empty()) {
      root_ = json(std::forward<Value>(value));
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(json(std::forward<Value>(value)));
      return &parent.back();
    }
    *member_ = json(std::forward<Value>(value));
    return member_;
  }

  template <typename Value>
  bool put(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }

  bool open(json::value_t type) {
    open_.push_back(place(type));
    maxDepth_ = std::max(maxDepth_, open_.size());
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  json root_;
  std::vector<json*> open_;
  json* member_ = nullptr;
  size_t maxDepth_ = 0;
  std::string error_;
};

bool isRawNumber(const json& value) {
  return !vxu::RawJsonNumberText(value).empty();
}

bool sameBits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Walks two trees side by side (without recursion: nesting goes to the exact reader's bound) and
// requires the same containers, sizes and keys in the same order; leaves go to `sameLeaf`.
template <typename SameLeaf>
void requireSameShape(const json& a, const json& b, SameLeaf sameLeaf) {
  std::vector<std::pair<const json*, const json*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (!x->is_structured() && !y->is_structured()) {
      Require(sameLeaf(*x, *y), "the same scalar value");
      continue;
    }
    Require(x->type() == y->type() && x->size() == y->size(), "the same container");
    if (x->is_object()) {
      const auto& xs = x->get_ref<const json::object_t&>();
      const auto& ys = y->get_ref<const json::object_t&>();
      for (auto i = xs.begin(), j = ys.begin(); i != xs.end(); ++i, ++j) {
        Require(i->first == j->first, "the same keys in the same order");
        pending.emplace_back(&i->second, &j->second);
      }
    } else {
      for (size_t i = 0; i < x->size(); ++i)
        pending.emplace_back(&(*x)[i], &(*y)[i]);
    }
  }
}

// A scalar of the exact tree against the library's: the same type and value, and a number kept as
// text exactly when the library's value would not write its text back.
bool sameAsLibrary(const json& exact, const json& library) {
  if (const auto text = vxu::RawJsonNumberText(library); !text.empty()) {
    const json number = json::parse(text);
    if (number.dump() != text)
      return vxu::RawJsonNumberText(exact) == text;
    return exact.is_number_float() && sameBits(exact.get<double>(), number.get<double>());
  }
  // The library reads "-0" as the signed integer 0, and only that text: the exact reader keeps it.
  if (library.is_number_integer() && !library.is_number_unsigned() && library.get<int64_t>() == 0)
    return vxu::RawJsonNumberText(exact) == "-0";
  return exact.type() == library.type() && exact == library;
}

bool identical(const json& a, const json& b) {
  if (a.is_number_float() && b.is_number_float())
    return sameBits(a.get<double>(), b.get<double>());
  return a.type() == b.type() && a == b;
}

// The tree with each kept number text replaced by the library's value of it.
json withLibraryNumbers(json tree) {
  std::vector<json*> pending{&tree};
  while (!pending.empty()) {
    json* value = pending.back();
    pending.pop_back();
    if (isRawNumber(*value)) {
      *value = json::parse(vxu::RawJsonNumberText(*value));
    } else if (value->is_structured()) {
      for (auto& child : *value)
        pending.push_back(&child);
    }
  }
  return tree;
}

// The library's compact text with the characters that the exact writer escapes on top. Outside
// strings compact JSON holds none of them, so the text can be replaced throughout.
std::string withMarkupEscaped(const std::string& text) {
  static const std::pair<std::string_view, std::string_view> escapes[] = {
      {"<", "\\u003c"},
      {">", "\\u003e"},
      {"&", "\\u0026"},
      {"\xE2\x80\xA8", "\\u2028"},
      {"\xE2\x80\xA9", "\\u2029"},
  };
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [from, to] : escapes) {
      if (std::string_view(text).substr(i).starts_with(from)) {
        out += to;
        i += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced)
      out += text[i++];
  }
  return out;
}

void check(std::string_view text, bool wholeText) {
  const vxu::JsonReadOptions options{.allowTrailing = !wholeText};
  ReferenceReader reference;
  const auto library = reference.Read(text, wholeText);
  if (text.starts_with(byteOrderMark)) {
    Require(!vxu::ParseJsonExact(text, options), "a byte-order mark is rejected");
    text.remove_prefix(byteOrderMark.size());  // where the library goes on reading
  }
  if (const size_t nul = text.find('\0'); wholeText && nul != std::string_view::npos) {
    Require(!vxu::ParseJsonExact(text, options), "a NUL byte is rejected");
    text = text.substr(0, nul);  // the library takes it for the end of the text
  }
  const auto exact = vxu::ParseJsonExact(text, options);
  if (exact) {
    const std::string written = vxu::DumpJsonExact(*exact);
    const auto reread = vxu::ParseJsonExact(written);
    Require(reread.has_value(), "a written tree reads back");
    requireSameShape(*reread, *exact, identical);
  }
  if (exact && library) {
    requireSameShape(*exact, *library, sameAsLibrary);
    const json plain = withLibraryNumbers(*exact);
    Require(vxu::DumpJsonExact(plain) == withMarkupEscaped(plain.dump()),
            "the exact writer writes what the library's writer writes");
  } else if (exact) {
    Require(reference.stoppedAtWhatExactKeeps(),
            "the library rejects only strings that are not UTF-8 and numbers beyond a double");
  } else if (library) {
    Require(reference.maxDepth() > options.maxDepth,
            "the exact reader rejects only a byte-order mark and deeper nesting");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, true);
  check(text, false);
  return 0;
}
