#include "pkg/cdi/codec.h"

#include <limits>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

#include "internal/base/gofmt.h"
#include "internal/base/json_text.h"
#include "internal/base/read_file.h"
#include "pkg/cdi/validate.h"
#include "pkg/cdi/yaml_json.h"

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

std::string typeName(const ordered_json& value) {
  if (value.is_number_integer())
    return "integer";
  if (value.is_number_float())
    return "number";
  return value.type_name();
}

// Reads one JSON object into a record. The first error is kept and ends the work; a member that
// no field names is an error.
class Decoder {
 public:
  Decoder(const ordered_json& in, std::string where) : in_(in), where_(std::move(where)) {}

  template <typename T>
  void operator()(const char* key, T& value) {
    known_.insert(key);
    if (error_)
      return;
    const auto found = in_.find(key);
    if (found == in_.end() || found->is_null())
      return;
    if (auto decoded = decode(*found, field(key), value); !decoded)
      error_ = decoded.error();
  }

  template <typename Record>
  static Result<> decodeRecord(const ordered_json& in, const std::string& where, Record& record) {
    if (!in.is_object())
      return mistyped(where, "an object", in);
    Decoder d(in, where);
    fields(d, record);
    if (d.error_)
      return Fail(*d.error_);
    for (const auto& [key, ignored] : in.items()) {
      if (!d.known_.contains(key))
        return Fail(Errorf("unknown field {}", Quote(d.field(key))));
    }
    return {};
  }

 private:
  std::string field(std::string_view key) const {
    return where_.empty() ? std::string(key) : fmt::format("{}.{}", where_, key);
  }

  static std::unexpected<Error> mistyped(const std::string& where, std::string_view wanted,
                                         const ordered_json& found) {
    return Fail(Errorf("field {}: expected {}, found {}", Quote(where.empty() ? "." : where),
                       wanted, typeName(found)));
  }

  template <typename T>
  static Result<> decode(const ordered_json& in, const std::string& where, T& value) {
    if constexpr (isRecord<T>) {
      return decodeRecord(in, where, value);
    } else if constexpr (IsOptional<T>::value) {
      value.emplace();
      return decode(in, where, *value);
    } else if constexpr (IsVector<T>::value) {
      if (!in.is_array())
        return mistyped(where, "a list", in);
      value.resize(in.size());
      for (size_t i = 0; i < in.size(); ++i) {
        if (auto item = decode(in[i], fmt::format("{}[{}]", where, i), value[i]); !item) {
          return item;
        }
      }
      return {};
    } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
      if (!in.is_object())
        return mistyped(where, "a mapping", in);
      for (const auto& [key, item] : in.items()) {
        if (auto entry = decode(item, fmt::format("{}.{}", where, key), value[key]); !entry) {
          return entry;
        }
      }
      return {};
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (!in.is_string())
        return mistyped(where, "a text", in);
      value = in.get<std::string>();
      return {};
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!in.is_boolean())
        return mistyped(where, "a boolean", in);
      value = in.get<bool>();
      return {};
    } else {
      static_assert(std::is_integral_v<T>);
      return decodeInteger(in, where, value);
    }
  }

  template <typename T>
  static Result<> decodeInteger(const ordered_json& in, const std::string& where, T& value) {
    if (!in.is_number_integer())
      return mistyped(where, "an integer", in);
    const bool fits = in.is_number_unsigned()
                          ? in.get<uint64_t>() <= uint64_t(std::numeric_limits<T>::max())
                          : std::in_range<T>(in.get<int64_t>());
    if (!fits) {
      return Fail(Errorf("field {}: {} is out of range", Quote(where), in.dump()));
    }
    value = in.is_number_unsigned() ? T(in.get<uint64_t>()) : T(in.get<int64_t>());
    return {};
  }

  const ordered_json& in_;
  std::string where_;
  std::set<std::string, std::less<>> known_;
  std::optional<Error> error_;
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

Result<ordered_json> parseTree(std::string_view text) {
  if (!looksLikeJson(text))
    return YamlToJson(text);
  return parseJson(text);
}

}  // namespace

Encoding EncodingOf(std::string_view fileName) {
  return fileName.ends_with(".json") ? Encoding::Json : Encoding::Yaml;
}

Result<Spec> SpecFromJson(const ordered_json& value) {
  Spec spec;
  if (auto decoded = Decoder::decodeRecord(value, "", spec); !decoded) {
    return Fail(decoded.error());
  }
  return spec;
}

Result<Spec> ParseSpec(std::string_view text) {
  auto tree = parseTree(text);
  if (!tree)
    return Fail(tree.error());
  return SpecFromJson(*tree);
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
