#include "pkg/cdi/codec.h"

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

#include "internal/base/gofmt.h"
#include "internal/base/json_text.h"
#include "internal/base/read_file.h"
#include "pkg/cdi/validate.h"
#include "pkg/cdi/yaml_json.h"
#include "pkg/cdi/yaml_reader.h"

namespace vxu::cdi {
namespace {

using nlohmann::ordered_json;

// Generated specifications of large hosts stay well under a megabyte.
constexpr size_t maxSpecFileBytes = 16 << 20;

template <typename T, typename... Ts>
constexpr bool isOneOf = (std::is_same_v<T, Ts> || ...);

template <typename T>
constexpr bool isRecord = isOneOf<std::remove_const_t<T>, Spec, Device, ContainerEdits, DeviceNode,
                                  Mount, Hook, IntelRdt, NetDevice>;

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
struct IsRecordList : std::false_type {};
template <typename T>
struct IsRecordList<std::vector<T>> : std::bool_constant<isRecord<T>> {};

// The one list of the standard's field names, in their order, for reading and for writing.
template <typename Visitor, typename Record>
void fields(Visitor& v, Record& r) {
  using T = std::remove_const_t<Record>;
  if constexpr (std::is_same_v<T, Spec>) {
    v("cdiVersion", r.cdiVersion), v("kind", r.kind), v("annotations", r.annotations);
    v("devices", r.devices), v("containerEdits", r.containerEdits);
  } else if constexpr (std::is_same_v<T, Device>) {
    v("name", r.name), v("annotations", r.annotations), v("containerEdits", r.containerEdits);
  } else if constexpr (std::is_same_v<T, ContainerEdits>) {
    v("env", r.env), v("deviceNodes", r.deviceNodes), v("hooks", r.hooks), v("mounts", r.mounts);
    v("intelRdt", r.intelRdt), v("additionalGids", r.additionalGids);
    v("netDevices", r.netDevices);
  } else if constexpr (std::is_same_v<T, DeviceNode>) {
    v("path", r.path), v("hostPath", r.hostPath), v("type", r.type), v("major", r.major);
    v("minor", r.minor), v("fileMode", r.fileMode), v("permissions", r.permissions);
    v("uid", r.uid), v("gid", r.gid);
  } else if constexpr (std::is_same_v<T, Mount>) {
    v("hostPath", r.hostPath), v("containerPath", r.containerPath), v("options", r.options);
    v("type", r.type);
  } else if constexpr (std::is_same_v<T, Hook>) {
    v("hookName", r.hookName), v("path", r.path), v("args", r.args), v("env", r.env);
    v("timeout", r.timeout);
  } else if constexpr (std::is_same_v<T, IntelRdt>) {
    v("closID", r.closID), v("l3CacheSchema", r.l3CacheSchema), v("memBwSchema", r.memBwSchema);
    v("schemata", r.schemata), v("enableMonitoring", r.enableMonitoring);
  } else {
    static_assert(std::is_same_v<T, NetDevice>);
    v("hostInterfaceName", r.hostInterfaceName), v("name", r.name);
  }
}

class Encoder {
 public:
  explicit Encoder(ordered_json& out) : out_(out) {}

  template <typename T>
  void operator()(const char* key, const T& value) {
    if (auto encoded = encode(value))
      out_[key] = std::move(*encoded);
  }

  // The JSON of a value; nullopt when the value is empty and is left out.
  template <typename T>
  static std::optional<ordered_json> encode(const T& value) {
    if constexpr (isRecord<T>) {
      ordered_json object = ordered_json::object();
      Encoder e(object);
      fields(e, value);
      if (object.empty())
        return std::nullopt;
      return object;
    } else if constexpr (IsOptional<T>::value) {
      if (!value)
        return std::nullopt;
      // A present record counts even when all its fields are empty.
      if constexpr (isRecord<typename T::value_type>) {
        return encode(*value).value_or(ordered_json::object());
      } else {
        return ordered_json(*value);
      }
    } else if constexpr (IsRecordList<T>::value) {
      if (value.empty())
        return std::nullopt;
      ordered_json list = ordered_json::array();
      for (const auto& item : value)
        list.push_back(encode(item).value_or(ordered_json::object()));
      return list;
    } else {
      if (value == T{})
        return std::nullopt;
      return ordered_json(value);
    }
  }

 private:
  ordered_json& out_;
};

using EventType = DocumentEvent::Type;

// Where a value sits in the document, for error texts: a chain of keys and list indices on the
// stack, rendered only when an error names it.
struct FieldPath {
  const FieldPath* parent = nullptr;
  std::string_view key;
  std::optional<size_t> index;  // of a list item, which has no key

  FieldPath Member(std::string_view name) const { return {this, name, std::nullopt}; }
  FieldPath Item(size_t i) const { return {this, {}, i}; }

  std::string Render() const {
    if (parent == nullptr)
      return "";
    std::string text = parent->Render();
    if (index)
      return fmt::format("{}[{}]", text, *index);
    return text.empty() ? std::string(key) : fmt::format("{}.{}", text, key);
  }
};

// The JSON type name of the value an event starts, as errors name it.
std::string_view typeName(const DocumentEvent& event) {
  switch (event.type) {
    case EventType::ObjectStart:
      return "object";
    case EventType::ArrayStart:
      return "array";
    case EventType::Scalar:
      break;
    default:
      return "null";
  }
  switch (event.scalar.kind) {
    case Scalar::Kind::Boolean:
      return "boolean";
    case Scalar::Kind::Integer:
    case Scalar::Kind::Unsigned:
      return "integer";
    case Scalar::Kind::Float:
      return "number";
    case Scalar::Kind::Text:
      return "string";
    default:
      return "null";
  }
}

bool isNull(const DocumentEvent& event) {
  return event.type == EventType::Scalar && event.scalar.kind == Scalar::Kind::Null;
}

// The events of a JSON value held as a tree, in document order.
class TreeEvents {
 public:
  explicit TreeEvents(const ordered_json& root) : root_(&root) {}

  const DocumentEvent& Next() {
    if (root_ != nullptr)
      return start(*std::exchange(root_, nullptr));
    if (open_.empty())
      return emit(EventType::End);
    Frame& frame = open_.back();
    if (frame.at == frame.end) {
      const bool isObject = frame.isObject;
      open_.pop_back();
      return emit(isObject ? EventType::ObjectEnd : EventType::ArrayEnd);
    }
    if (frame.isObject && !frame.keyDone) {
      frame.keyDone = true;
      current_ = DocumentEvent{.type = EventType::Key, .text = frame.at.key()};
      return current_;
    }
    frame.keyDone = false;
    return start(*frame.at++);
  }

  std::optional<Error> Finish() { return std::nullopt; }

 private:
  struct Frame {
    ordered_json::const_iterator at;
    ordered_json::const_iterator end;
    bool isObject;
    bool keyDone = false;
  };

  const DocumentEvent& start(const ordered_json& value) {
    if (value.is_object() || value.is_array()) {
      open_.push_back(Frame{value.begin(), value.end(), value.is_object()});
      return emit(value.is_object() ? EventType::ObjectStart : EventType::ArrayStart);
    }
    Scalar scalar;
    std::string_view text;
    if (value.is_string()) {
      scalar.kind = Scalar::Kind::Text;
      text = value.get_ref<const std::string&>();
    } else if (value.is_boolean()) {
      scalar = Scalar{.kind = Scalar::Kind::Boolean, .boolean = value.get<bool>()};
    } else if (value.is_number_unsigned()) {
      scalar = Scalar{.kind = Scalar::Kind::Unsigned, .unsignedInteger = value.get<uint64_t>()};
    } else if (value.is_number_integer()) {
      scalar = Scalar{.kind = Scalar::Kind::Integer, .integer = value.get<int64_t>()};
    } else if (value.is_number_float()) {
      scalar = Scalar{.kind = Scalar::Kind::Float, .real = value.get<double>()};
    }
    current_ = DocumentEvent{.type = EventType::Scalar, .scalar = scalar, .text = text};
    return current_;
  }

  const DocumentEvent& emit(EventType type) {
    current_ = DocumentEvent{.type = type};
    return current_;
  }

  const ordered_json* root_;
  std::vector<Frame> open_;
  DocumentEvent current_;
};

// Decodes a stream of document events into a record, strictly: a field of the wrong type or a
// member that no field names is an error naming the field. The errors are those of a decoder that
// visits a record's fields in the standard's order: the error of the first field (in that order)
// that fails wins, and an unknown member counts only when every field decoded. Every value is read
// to its end, so that the source can still report an error of the text after it.
template <typename Source>
class Decoder {
 public:
  explicit Decoder(Source& source) : source_(source) {}

  Result<Spec> DecodeDocument() {
    Spec spec;
    const std::optional<Error> decoded = decode(source_.Next(), FieldPath{}, spec);
    // An error of the text itself comes first.
    if (auto failed = source_.Finish())
      return Fail(*failed);
    if (decoded)
      return Fail(*decoded);
    return spec;
  }

 private:
  // Each decode reads the whole value that `first` starts and returns its first error.
  template <typename T>
  std::optional<Error> decode(const DocumentEvent& first, const FieldPath& where, T& value) {
    if constexpr (isRecord<T>) {
      return decodeRecord(first, where, value);
    } else if constexpr (IsOptional<T>::value) {
      value.emplace();
      return decode(first, where, *value);
    } else if constexpr (IsVector<T>::value) {
      return decodeList(first, where, value);
    } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
      return decodeMapping(first, where, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (first.type != EventType::Scalar || first.scalar.kind != Scalar::Kind::Text)
        return mistyped(first, where, "a text");
      value.assign(first.text);
      return std::nullopt;
    } else if constexpr (std::is_same_v<T, bool>) {
      if (first.type != EventType::Scalar || first.scalar.kind != Scalar::Kind::Boolean)
        return mistyped(first, where, "a boolean");
      value = first.scalar.boolean;
      return std::nullopt;
    } else {
      static_assert(std::is_integral_v<T>);
      return decodeInteger(first, where, value);
    }
  }

  // Matches one member's key against the fields of a record and decodes its value.
  template <typename Record>
  struct FieldVisitor {
    Decoder& decoder;
    const FieldPath& where;
    std::string_view key;
    std::optional<Error>& error;
    size_t& errorField;  // the index of the field that failed
    size_t index = 0;
    bool matched = false;

    template <typename T>
    void operator()(const char* name, T& value) {
      const size_t field = index++;
      if (matched || key != name)
        return;
      matched = true;
      const FieldPath path = where.Member(name);
      const DocumentEvent& first = decoder.source_.Next();
      // A null field is an absent one; after a failure only an earlier field can matter.
      if (isNull(first) || field > errorField) {
        decoder.skip(first);
        return;
      }
      if (auto failed = decoder.decode(first, path, value)) {
        error = std::move(failed);
        errorField = field;
      }
    }
  };

  template <typename Record>
  std::optional<Error> decodeRecord(const DocumentEvent& first, const FieldPath& where,
                                    Record& record) {
    if (first.type != EventType::ObjectStart)
      return mistyped(first, where, "an object");
    std::optional<Error> fieldError;
    size_t errorField = std::numeric_limits<size_t>::max();
    std::optional<Error> unknown;
    for (;;) {
      const DocumentEvent& key = source_.Next();
      if (key.type != EventType::Key)
        break;
      FieldVisitor<Record> visitor{*this, where, key.text, fieldError, errorField};
      fields(visitor, record);
      if (visitor.matched)
        continue;
      if (!unknown)
        unknown = Errorf("unknown field {}", Quote(where.Member(key.text).Render()));
      skip(source_.Next());
    }
    return fieldError ? fieldError : unknown;
  }

  template <typename T>
  std::optional<Error> decodeList(const DocumentEvent& first, const FieldPath& where,
                                  std::vector<T>& list) {
    if (first.type != EventType::ArrayStart)
      return mistyped(first, where, "a list");
    std::optional<Error> error;
    for (size_t i = 0;; ++i) {
      const DocumentEvent& item = source_.Next();
      if (item.type == EventType::ArrayEnd || item.type == EventType::End)
        break;
      if (error) {
        skip(item);
        continue;
      }
      error = decode(item, where.Item(i), list.emplace_back());
    }
    return error;
  }

  std::optional<Error> decodeMapping(const DocumentEvent& first, const FieldPath& where,
                                     std::map<std::string, std::string>& mapping) {
    if (first.type != EventType::ObjectStart)
      return mistyped(first, where, "a mapping");
    std::optional<Error> error;
    for (;;) {
      const DocumentEvent& key = source_.Next();
      if (key.type != EventType::Key)
        break;
      std::string name(key.text);
      const DocumentEvent& value = source_.Next();
      if (error) {
        skip(value);
        continue;
      }
      error = decode(value, where.Member(name), mapping[name]);
    }
    return error;
  }

  template <typename T>
  std::optional<Error> decodeInteger(const DocumentEvent& first, const FieldPath& where, T& value) {
    const Scalar& s = first.scalar;
    const bool isInteger = first.type == EventType::Scalar &&
                           (s.kind == Scalar::Kind::Integer || s.kind == Scalar::Kind::Unsigned);
    if (!isInteger)
      return mistyped(first, where, "an integer");
    const bool isUnsigned = s.kind == Scalar::Kind::Unsigned;
    const bool fits = isUnsigned ? s.unsignedInteger <= uint64_t(std::numeric_limits<T>::max())
                                 : std::in_range<T>(s.integer);
    if (!fits) {
      const std::string number =
          isUnsigned ? std::to_string(s.unsignedInteger) : std::to_string(s.integer);
      return Errorf("field {}: {} is out of range", Quote(where.Render()), number);
    }
    value = isUnsigned ? T(s.unsignedInteger) : T(s.integer);
    return std::nullopt;
  }

  Error mistyped(const DocumentEvent& found, const FieldPath& where, std::string_view wanted) {
    const std::string path = where.Render();
    Error error = Errorf("field {}: expected {}, found {}", Quote(path.empty() ? "." : path),
                         wanted, typeName(found));
    skip(found);
    return error;
  }

  // Reads past the value that `first` starts.
  void skip(const DocumentEvent& first) {
    if (first.type != EventType::ObjectStart && first.type != EventType::ArrayStart)
      return;
    for (size_t depth = 1; depth > 0;) {
      switch (source_.Next().type) {
        case EventType::ObjectStart:
        case EventType::ArrayStart:
          ++depth;
          break;
        case EventType::ObjectEnd:
        case EventType::ArrayEnd:
          --depth;
          break;
        case EventType::End:
          return;
        default:
          break;
      }
    }
  }

  Source& source_;
};

template <typename Record>
ordered_json toJson(const Record& record) {
  return Encoder::encode(record).value_or(ordered_json::object());
}

bool looksLikeJson(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{';
}

// Builds the tree as the plain JSON parser does, which would keep the last of several members of
// the same name: a specification that says two things about one field is refused instead, as in
// YAML. The nodes are bounded as in YAML, so that a file of many tiny values cannot decode into
// gigabytes. (The parser's callback interface is not used: it rescans the enclosing container at
// the end of every object and array, which makes long lists quadratic.)
class CheckedTreeParser : public nlohmann::detail::json_sax_dom_parser<ordered_json> {
  using Base = nlohmann::detail::json_sax_dom_parser<ordered_json>;

 public:
  explicit CheckedTreeParser(ordered_json& tree) : Base(tree) {}

  bool null() { return node() && Base::null(); }
  bool boolean(bool value) { return node() && Base::boolean(value); }
  bool number_integer(ordered_json::number_integer_t value) {
    return node() && Base::number_integer(value);
  }
  bool number_unsigned(ordered_json::number_unsigned_t value) {
    return node() && Base::number_unsigned(value);
  }
  bool number_float(ordered_json::number_float_t value, const std::string& text) {
    return node() && Base::number_float(value, text);
  }
  bool string(std::string& value) { return node() && Base::string(value); }
  bool binary(ordered_json::binary_t& value) { return node() && Base::binary(value); }
  bool start_array(std::size_t size) { return node() && Base::start_array(size); }
  bool start_object(std::size_t size) {
    if (!node())
      return false;
    openObjects_.emplace_back();
    return Base::start_object(size);
  }
  bool end_object() {
    openObjects_.pop_back();
    return Base::end_object();
  }
  bool key(std::string& name) {
    if (!openObjects_.back().insert(name).second) {
      error_ = Errorf("duplicate key {}", Quote(name));
      return false;
    }
    return Base::key(name);
  }

  // Why the parse stopped early, if it did.
  const std::optional<Error>& stopped() const { return error_; }

 private:
  bool node() {
    if (++nodes_ <= MaxTreeNodes)
      return true;
    error_ = Errorf("document too large: more than {} nodes", MaxTreeNodes);
    return false;
  }

  std::vector<std::set<std::string, std::less<>>> openObjects_;
  size_t nodes_ = 0;
  std::optional<Error> error_;
};

Result<ordered_json> parseJson(std::string_view text) {
  ordered_json tree;
  CheckedTreeParser parser(tree);
  try {
    if (!ordered_json::sax_parse(text, &parser))
      return Fail(parser.stopped().value_or(Error("invalid JSON")));
  } catch (const nlohmann::json::exception& err) {
    return Fail(Errorf("invalid JSON: {}", err.what()));
  }
  return tree;
}

}  // namespace

Encoding EncodingOf(std::string_view fileName) {
  return fileName.ends_with(".json") ? Encoding::Json : Encoding::Yaml;
}

Result<Spec> SpecFromJson(const ordered_json& value) {
  TreeEvents events(value);
  return Decoder<TreeEvents>(events).DecodeDocument();
}

Result<Spec> ParseSpec(std::string_view text) {
  if (looksLikeJson(text)) {
    auto tree = parseJson(text);
    if (!tree)
      return Fail(tree.error());
    return SpecFromJson(*tree);
  }
  YamlReader reader(text);
  return Decoder<YamlReader>(reader).DecodeDocument();
}

Result<Spec> ReadSpecFile(const std::string& path) {
  auto content = ReadRegularFile(path, maxSpecFileBytes);
  if (!content) {
    // The reader's error names the file.
    return Fail(Errorf("failed to read CDI spec: {}", content.error()));
  }
  auto spec = ParseSpec(*content);
  if (!spec)
    return Fail(Errorf("failed to parse CDI spec {}: {}", Quote(path), spec.error()));
  if (auto valid = ValidateSpec(*spec); !valid) {
    return Fail(Errorf("invalid CDI spec {}: {}", Quote(path), valid.error()));
  }
  return spec;
}

std::string EncodeSpec(const Spec& spec, Encoding encoding) {
  const ordered_json tree = ToJson(spec);
  if (encoding == Encoding::Yaml)
    return JsonToYaml(tree);
  return DumpJson(tree, 2) + "\n";
}

ordered_json ToJson(const Spec& spec) {
  return toJson(spec);
}
ordered_json ToJson(const ContainerEdits& edits) {
  return toJson(edits);
}
ordered_json ToJson(const DeviceNode& node) {
  return toJson(node);
}
ordered_json ToJson(const Mount& mount) {
  return toJson(mount);
}
ordered_json ToJson(const Hook& hook) {
  return toJson(hook);
}

}  // namespace vxu::cdi
