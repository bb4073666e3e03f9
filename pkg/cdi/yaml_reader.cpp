#include "pkg/cdi/yaml_reader.h"

#include <re2/re2.h>
#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <map>
#include <unordered_set>
#include <vector>

#include "internal/base/gofmt.h"

namespace vxu::cdi {
namespace {

// Aliases let a small document name the same node many times; expanding them is stopped long
// before it could exhaust memory, whether by many small nodes or by a large text repeated.
constexpr size_t maxNodes = MaxTreeNodes;
constexpr size_t maxTextBytes = 32 << 20;
// Nesting is bounded long before any reader of the events could exhaust its stack.
// Specifications nest six levels deep.
constexpr size_t maxDepth = 200;

bool isOneOf(std::string_view plain, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), plain) != words.end();
}

std::optional<Scalar> resolveInteger(std::string_view plain) {
  static const RE2 pattern("([-+]?)(0b[01_]+|0x[0-9a-fA-F_]+|0o?[0-7_]+|[1-9][0-9_]*|0)");
  std::string sign, digits;
  if (!RE2::FullMatch(plain, pattern, &sign, &digits))
    return std::nullopt;
  int base = 10;
  if (digits.starts_with("0b")) {
    base = 2, digits.erase(0, 2);
  } else if (digits.starts_with("0x")) {
    base = 16, digits.erase(0, 2);
  } else if (digits.starts_with("0o")) {
    base = 8, digits.erase(0, 2);
  } else if (digits.size() > 1 && digits[0] == '0') {
    base = 8, digits.erase(0, 1);
  }
  std::erase(digits, '_');
  if (digits.empty())
    return std::nullopt;
  uint64_t magnitude = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  if (sign != "-")
    return Scalar{.kind = Scalar::Kind::Unsigned, .unsignedInteger = magnitude};
  if (magnitude > uint64_t(INT64_MAX) + 1)
    return std::nullopt;
  return Scalar{.kind = Scalar::Kind::Integer, .integer = int64_t(0 - magnitude)};
}

std::optional<Scalar> resolveFloat(std::string_view plain) {
  static const RE2 number(R"([-+]?(\.[0-9]+|[0-9][0-9_]*\.[0-9_]*)([eE][-+]?[0-9]+)?)");
  static const RE2 infinity(R"([-+]?\.(inf|Inf|INF))");
  static const RE2 notANumber(R"(\.(nan|NaN|NAN))");
  const auto real = [](double value) { return Scalar{.kind = Scalar::Kind::Float, .real = value}; };
  if (RE2::FullMatch(plain, notANumber))
    return real(std::numeric_limits<double>::quiet_NaN());
  if (RE2::FullMatch(plain, infinity)) {
    const double inf = std::numeric_limits<double>::infinity();
    return real(plain.front() == '-' ? -inf : inf);
  }
  if (!RE2::FullMatch(plain, number))
    return std::nullopt;
  std::string text(plain);
  std::erase(text, '_');
  return real(std::strtod(text.c_str(), nullptr));
}

// The keys of one mapping, for the duplicate check: a short list, which most mappings are, and a
// hash set once the mapping grows, so that a mapping of many keys costs linear time.
class KeySet {
 public:
  // False when the key is there already.
  bool Insert(std::string_view key) {
    if (!large_.empty())
      return large_.emplace(key).second;
    if (std::find(small_.begin(), small_.end(), key) != small_.end())
      return false;
    small_.emplace_back(key);
    if (small_.size() > 16) {
      large_.insert(std::make_move_iterator(small_.begin()), std::make_move_iterator(small_.end()));
      small_.clear();
    }
    return true;
  }

 private:
  std::vector<std::string> small_;
  std::unordered_set<std::string> large_;
};

// One libyaml event, released when it goes out of scope or is replaced.
class LibyamlEvent {
 public:
  LibyamlEvent() = default;
  LibyamlEvent(const LibyamlEvent&) = delete;
  LibyamlEvent& operator=(const LibyamlEvent&) = delete;
  ~LibyamlEvent() { Release(); }

  yaml_event_t* Fresh() {
    Release();
    held_ = true;
    return &raw_;
  }
  void Release() {
    if (held_)
      yaml_event_delete(&raw_);
    held_ = false;
  }
  const yaml_event_t& Raw() const { return raw_; }

 private:
  yaml_event_t raw_{};
  bool held_ = false;
};

std::string_view textOf(const yaml_char_t* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

}  // namespace

Scalar ResolvePlain(std::string_view plain) {
  if (plain.size() <= 5) {
    if (isOneOf(plain, {"", "~", "null", "Null", "NULL"}))
      return Scalar{};
    if (isOneOf(plain, {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"}))
      return Scalar{.kind = Scalar::Kind::Boolean, .boolean = true};
    if (isOneOf(plain,
                {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"})) {
      return Scalar{.kind = Scalar::Kind::Boolean, .boolean = false};
    }
  }
  // Most scalars are names and paths; only these can start a number.
  if (!plain.empty() &&
      std::string_view("+-.0123456789").find(plain[0]) != std::string_view::npos) {
    if (auto integer = resolveInteger(plain))
      return *integer;
    if (auto real = resolveFloat(plain))
      return *real;
  }
  return Scalar{.kind = Scalar::Kind::Text};
}

// The reader keeps the events of anchored nodes in one log while such a node is open, so that an
// alias replays them; every event of a replay is counted as if it had been written out.
class YamlReader::Impl {
 public:
  explicit Impl(std::string_view text) {
    ready_ = yaml_parser_initialize(&parser_) != 0;
    if (ready_) {
      yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size());
    } else {
      error_ = Error("invalid YAML: out of memory");
    }
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    event_.Release();
    if (ready_)
      yaml_parser_delete(&parser_);
  }

  const DocumentEvent& Next() {
    if (error_ || documentDone_)
      return end();
    if (replayAt_ < replayEnd_)
      return replayed();
    for (;;) {
      if (yaml_parser_parse(&parser_, event_.Fresh()) == 0)
        return fail(parseError());
      const yaml_event_t& raw = event_.Raw();
      switch (raw.type) {
        case YAML_SCALAR_EVENT:
          return scalar(raw);
        case YAML_SEQUENCE_START_EVENT:
          return open(DocumentEvent::Type::ArrayStart, textOf(raw.data.sequence_start.anchor));
        case YAML_MAPPING_START_EVENT:
          return open(DocumentEvent::Type::ObjectStart, textOf(raw.data.mapping_start.anchor));
        case YAML_SEQUENCE_END_EVENT:
          return close(DocumentEvent::Type::ArrayEnd);
        case YAML_MAPPING_END_EVENT:
          return close(DocumentEvent::Type::ObjectEnd);
        case YAML_ALIAS_EVENT:
          return alias(std::string(textOf(raw.data.alias.anchor)));
        case YAML_DOCUMENT_END_EVENT:
        case YAML_STREAM_END_EVENT:
          // Only the first document counts.
          documentDone_ = true;
          return end();
        default:
          continue;
      }
    }
  }

  std::optional<Error> Finish() {
    while (Next().type != DocumentEvent::Type::End) {
    }
    return error_;
  }

 private:
  // An event as the log keeps it. A scalar that is a key keeps its resolved value too when it is
  // anchored, since an alias may use it as a value.
  struct LoggedEvent {
    DocumentEvent::Type type;
    Scalar scalar;
    std::string text;
  };

  struct Anchor {
    size_t begin = 0;  // its events in the log
    size_t end = 0;
    size_t nodes = 0;  // what the node cost to read, aliases in it expanded
    size_t bytes = 0;
    bool isScalar = false;
  };

  struct OpenCollection {
    bool isObject = false;
    bool expectsKey = false;
    KeySet keys;
    std::string anchor;
    size_t nodesBefore = 0;
    size_t bytesBefore = 0;
    size_t logBegin = 0;
  };

  bool expectsKey() const { return !open_.empty() && open_.back().expectsKey; }

  // The node just read completes a value of the enclosing mapping.
  void valueDone() {
    if (!open_.empty() && open_.back().isObject)
      open_.back().expectsKey = true;
  }

  bool addKey(std::string_view key) {
    if (!open_.back().keys.Insert(key)) {
      error_ = Errorf("duplicate key {}", Quote(key));
      return false;
    }
    open_.back().expectsKey = false;
    return true;
  }

  void log(DocumentEvent::Type type, const Scalar& scalar, std::string_view text) {
    log_.push_back(LoggedEvent{type, scalar, std::string(text)});
  }

  const DocumentEvent& emit(DocumentEvent::Type type, const Scalar& scalar, std::string_view text) {
    current_ = DocumentEvent{.type = type, .scalar = scalar, .text = text};
    return current_;
  }

  const DocumentEvent& scalar(const yaml_event_t& raw) {
    const auto& s = raw.data.scalar;
    const std::string_view text(reinterpret_cast<const char*>(s.value), s.length);
    if (!count(1, text.size()))
      return end();
    const std::string_view anchor = textOf(s.anchor);
    if (expectsKey() && anchor.empty()) {
      if (!addKey(text))
        return end();
      if (recording_ > 0)
        log(DocumentEvent::Type::Key, Scalar{}, text);
      return emit(DocumentEvent::Type::Key, Scalar{}, text);
    }
    // A scalar tagged as a text is text, one with another tag is resolved; an untagged quoted or
    // block scalar is text.
    const std::string_view tag = textOf(s.tag);
    const bool isText = tag == "!" || tag == "tag:yaml.org,2002:str" ||
                        (tag.empty() && s.style != YAML_PLAIN_SCALAR_STYLE);
    const Scalar value = isText ? Scalar{.kind = Scalar::Kind::Text} : ResolvePlain(text);
    const bool isKey = expectsKey();
    if (isKey && !addKey(text))
      return end();
    if (!isKey)
      valueDone();
    const auto type = isKey ? DocumentEvent::Type::Key : DocumentEvent::Type::Scalar;
    if (recording_ > 0 || !anchor.empty()) {
      log(type, value, text);
      if (!anchor.empty()) {
        anchors_[std::string(anchor)] = Anchor{.begin = log_.size() - 1,
                                               .end = log_.size(),
                                               .nodes = 1,
                                               .bytes = text.size(),
                                               .isScalar = true};
      }
    }
    return emit(type, value, text);
  }

  const DocumentEvent& open(DocumentEvent::Type type, std::string_view anchor) {
    if (expectsKey())
      return fail(Error("mapping key is not a scalar"));
    if (open_.size() >= maxDepth)
      return fail(Errorf("document nested deeper than {} levels", maxDepth));
    if (!count(1, 0))
      return end();
    const bool isObject = type == DocumentEvent::Type::ObjectStart;
    open_.push_back(OpenCollection{.isObject = isObject,
                                   .expectsKey = isObject,
                                   .anchor = std::string(anchor),
                                   .nodesBefore = nodes_ - 1,
                                   .bytesBefore = bytes_,
                                   .logBegin = log_.size()});
    if (!anchor.empty())
      ++recording_;
    if (recording_ > 0)
      log(type, Scalar{}, {});
    return emit(type, Scalar{}, {});
  }

  const DocumentEvent& close(DocumentEvent::Type type) {
    OpenCollection done = std::move(open_.back());
    open_.pop_back();
    if (recording_ > 0)
      log(type, Scalar{}, {});
    if (!done.anchor.empty()) {
      --recording_;
      const size_t nodes = nodes_ - done.nodesBefore;
      const size_t bytes = bytes_ - done.bytesBefore;
      // The anchor counts as a copy of its own, which costs what the node cost.
      if (!count(nodes, bytes))
        return end();
      anchors_[done.anchor] =
          Anchor{.begin = done.logBegin, .end = log_.size(), .nodes = nodes, .bytes = bytes};
    }
    valueDone();
    return emit(type, Scalar{}, {});
  }

  const DocumentEvent& alias(const std::string& name) {
    const auto found = anchors_.find(name);
    if (found == anchors_.end())
      return fail(Errorf("unknown anchor {}", Quote(name)));
    const Anchor anchor = found->second;
    if (!count(anchor.nodes, anchor.bytes))
      return end();
    if (anchor.isScalar) {
      replayedEvent_ = log_[anchor.begin];
      const bool isKey = expectsKey();
      if (isKey && !addKey(replayedEvent_.text))
        return end();
      if (!isKey)
        valueDone();
      replayedEvent_.type = isKey ? DocumentEvent::Type::Key : DocumentEvent::Type::Scalar;
      if (recording_ > 0)
        log_.push_back(replayedEvent_);
      return emit(replayedEvent_.type, replayedEvent_.scalar, replayedEvent_.text);
    }
    if (expectsKey())
      return fail(Error("mapping key is not a scalar"));
    replayAt_ = anchor.begin;
    replayEnd_ = anchor.end;
    return replayed();
  }

  // The next event of the alias being replayed; its last one completes the aliased value.
  const DocumentEvent& replayed() {
    replayedEvent_ = log_[replayAt_++];
    if (recording_ > 0)
      log_.push_back(replayedEvent_);
    if (replayAt_ == replayEnd_)
      valueDone();
    return emit(replayedEvent_.type, replayedEvent_.scalar, replayedEvent_.text);
  }

  bool count(size_t nodes, size_t bytes) {
    nodes_ += nodes;
    bytes_ += bytes;
    // Kept as written: the end-to-end tests of hostile files match these texts.
    if (nodes_ > maxNodes) {
      error_ = Errorf("document too large: more than {} nodes", maxNodes);
    } else if (bytes_ > maxTextBytes) {
      error_ = Errorf("document too large: more than {} bytes of text", maxTextBytes);
    }
    return !error_;
  }

  Error parseError() const {
    const std::string problem = parser_.problem ? parser_.problem : "unknown error";
    if (parser_.error == YAML_MEMORY_ERROR)
      return Error("invalid YAML: out of memory");
    if (parser_.error == YAML_READER_ERROR)
      return Errorf("invalid YAML: byte {}: {}", parser_.problem_offset, problem);
    std::string text =
        fmt::format("invalid YAML: line {}, column {}: {}", parser_.problem_mark.line + 1,
                    parser_.problem_mark.column + 1, problem);
    if (parser_.context)
      text += fmt::format(" ({})", parser_.context);
    return Error(std::move(text));
  }

  const DocumentEvent& fail(Error err) {
    error_ = std::move(err);
    return end();
  }

  const DocumentEvent& end() {
    current_ = DocumentEvent{};
    return current_;
  }

  yaml_parser_t parser_{};
  bool ready_ = false;
  LibyamlEvent event_;
  DocumentEvent current_;
  std::optional<Error> error_;
  bool documentDone_ = false;

  std::vector<OpenCollection> open_;
  size_t nodes_ = 0;
  size_t bytes_ = 0;

  std::vector<LoggedEvent> log_;
  size_t recording_ = 0;  // anchored collections open
  std::map<std::string, Anchor, std::less<>> anchors_;
  size_t replayAt_ = 0;
  size_t replayEnd_ = 0;
  LoggedEvent replayedEvent_{};
};

YamlReader::YamlReader(std::string_view text) : impl_(std::make_unique<Impl>(text)) {}
YamlReader::~YamlReader() = default;

const DocumentEvent& YamlReader::Next() {
  return impl_->Next();
}

std::optional<Error> YamlReader::Finish() {
  return impl_->Finish();
}

}  // namespace vxu::cdi
