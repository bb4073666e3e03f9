#include "internal/config/toml.h"

#include <optional>
#include <sstream>
#include <type_traits>
#include <utility>

#include "internal/base/read_file.h"
#include "internal/base/system_error.h"
#include "internal/config/comment_defaults.h"
#include "internal/config/fields.h"
#include "internal/config/plain_toml.h"
#include "internal/config/split.h"
#include "internal/tomltree/nesting.h"
#include "internal/tomltree/read.h"
#include "internal/tomltree/write.h"

namespace vxu::config {

namespace {

using TomlNode = tomltree::Node;

// Shared by Parse and Save, so that tables are treated in the same form when read and when
// written.
constexpr tomltree::TableForm tableForm{.expandInlineTables = true};

std::vector<std::string> splitKey(std::string_view key) {
  const auto parts = Split(key, '.');
  return {parts.begin(), parts.end()};
}

// Returns commented-out nodes as well, so a caller that wants values in effect must test
// `commented`, as Get does. Null means that a part is missing or that a step on the way is not a
// table.
const TomlNode* find(const TomlNode& root, std::string_view key) {
  const TomlNode* node = &root;
  for (const auto& part : splitKey(key)) {
    if (!node->IsTable())
      return nullptr;
    const auto it = node->children.find(part);
    if (it == node->children.end())
      return nullptr;
    node = &it->second;
  }
  return node;
}

// The two list types become a toml::array element by element; any other alternative becomes a
// toml::value of its own type.
std::unique_ptr<toml::node> toNode(Value value) {
  return std::visit(
      []<typename T>(T&& typed) -> std::unique_ptr<toml::node> {
        using V = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<V, std::vector<std::string>> ||
                      std::is_same_v<V, std::vector<std::int64_t>>) {
          auto array = std::make_unique<toml::array>();
          for (auto& element : typed)
            array->push_back(std::move(element));
          return array;
        } else {
          return std::make_unique<toml::value<V>>(std::forward<T>(typed));
        }
      },
      std::move(value));
}

TomlNode leafOf(Value value) {
  TomlNode node;
  node.value = toNode(std::move(value));
  return node;
}

// Each element is dereferenced without a test, so the array must be empty or hold strings only;
// decodeFields checks this before calling.
std::vector<std::string> textList(const toml::array& array) {
  std::vector<std::string> texts;
  for (const auto& element : array)
    texts.push_back(*element.value<std::string>());
  return texts;
}

// Decoding reads two kinds of tree alike: the tree that keeps the file's comments (what the
// configuration commands change and write back), and the tables of the plain or the general TOML
// reader, which suffice for the values in effect and spare building that tree (most of what a
// forwarded command of the runtime spent on the configuration file). A key is either absent, a
// table or a value.
const TomlNode* entryOf(const TomlNode& table, std::string_view key) {
  // A commented-out key counts as absent, so decoding leaves the field as it was.
  const auto it = table.children.find(key);
  return it == table.children.end() || it->second.commented ? nullptr : &it->second;
}
const toml::node* entryOf(const toml::table& table, std::string_view key) {
  return table.get(key);
}
// Null for a table.
const toml::node* valueOf(const TomlNode& entry) {
  return entry.value.get();
}
// Gives the reader's tables the same convention as the tree, where a table has no value; holdsKind
// and typeName rely on null meaning a table.
const toml::node* valueOf(const toml::node& entry) {
  return entry.is_table() ? nullptr : &entry;
}
const TomlNode& tableOf(const TomlNode& entry) {
  return entry;
}
// Call it only for an entry whose valueOf is null: for anything else as_table returns null, which
// is dereferenced here.
const toml::table& tableOf(const toml::node& entry) {
  return *entry.as_table();
}

std::string typeName(const toml::node* value) {
  if (value == nullptr)
    return "table";
  std::ostringstream name;
  name << value->type();
  return name.str();
}

bool holdsKind(const toml::node* value, FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool:
      return value != nullptr && value->is_boolean();
    case FieldKind::Int:
      return value != nullptr && value->is_integer();
    case FieldKind::Text:
      return value != nullptr && value->is_string();
    case FieldKind::TextList:
      return value != nullptr && value->is_array() &&
             value->as_array()->is_homogeneous(toml::node_type::string);
    case FieldKind::Table:
      return value == nullptr;
  }
  return false;
}

// " (FILE:LINE:COLUMN)" of a value read from a file, for the errors that an administrator has to
// find in it; "" for a value without a source (a table, a text given directly).
std::string positionOf(const toml::node* value) {
  if (value == nullptr)
    return "";
  const toml::source_region& source = value->source();
  if (!source.path || source.path->empty() || source.begin.line == 0)
    return "";
  return fmt::format(" ({}:{}:{})", *source.path, source.begin.line, source.begin.column);
}

template <typename Table>
Result<> decodeFields(const Table& table, std::span<const FieldInfo> fields, void* record,
                      const std::string& prefix) {
  for (const auto& field : fields) {
    const auto* entry = entryOf(table, field.key);
    if (entry == nullptr)
      continue;
    const toml::node* value = valueOf(*entry);
    // The dotted key names a wrong value and prefixes a table's keys; a value read right needs
    // none (every command of the runtime decodes the file).
    const auto key = [&] {
      return prefix.empty() ? std::string(field.key) : fmt::format("{}.{}", prefix, field.key);
    };
    const bool emptyList = field.kind == FieldKind::TextList && value != nullptr &&
                           value->is_array() && value->as_array()->empty();
    if (!emptyList && !holdsKind(value, field.kind)) {
      return Fail(Errorf("{}: cannot decode {} into {}{}", key(), typeName(value),
                         KindName(field.kind), positionOf(value)));
    }
    switch (field.kind) {
      case FieldKind::Bool:
        FieldOf<bool>(field, record) = *value->value<bool>();
        break;
      case FieldKind::Int:
        FieldOf<std::int64_t>(field, record) = *value->value<std::int64_t>();
        break;
      case FieldKind::Text:
        FieldOf<std::string>(field, record) = *value->value<std::string>();
        break;
      case FieldKind::TextList:
        FieldOf<std::vector<std::string>>(field, record) = textList(*value->as_array());
        break;
      case FieldKind::Table:
        if (auto decoded = decodeFields(tableOf(*entry), field.fields, field.at(record), key());
            !decoded)
          return decoded;
        break;
    }
  }
  return {};
}

TomlNode encodeFields(std::span<const FieldInfo> fields, const void* record) {
  TomlNode table;
  for (const auto& field : fields) {
    TomlNode& node = table.children[std::string(field.key)];
    switch (field.kind) {
      case FieldKind::Bool:
        node = leafOf(FieldOf<bool>(field, record));
        break;
      case FieldKind::Int:
        node = leafOf(FieldOf<std::int64_t>(field, record));
        break;
      case FieldKind::Text:
        node = leafOf(FieldOf<std::string>(field, record));
        break;
      case FieldKind::TextList:
        node = leafOf(FieldOf<std::vector<std::string>>(field, record));
        break;
      case FieldKind::Table:
        node = encodeFields(field.fields, field.at(const_cast<void*>(record)));
        break;
    }
  }
  return table;
}

// Far beyond any configuration file; a larger one is not read into memory.
constexpr std::size_t maxConfigSize = 16 << 20;

// nullopt when the file does not exist. Only a regular file is read: a FIFO or a device in its
// place would make every command that reads the configuration wait or read without end.
Result<std::optional<std::string>> readConfigFile(const std::string& path) {
  // A missing file is a success holding nullopt, so callers have to test the result first and the
  // optional second.
  auto text = ReadRegularFile(path, maxConfigSize);
  if (!text && IsNotExist(text.error()))
    return std::nullopt;
  if (!text)
    return Fail(text.error());
  return std::move(*text);
}

// The TOML reader's tables of `text` once its nesting is known to be within bounds.
Result<toml::table> parseTables(std::string_view text, std::string_view sourceName) {
  if (auto bounded = tomltree::CheckNesting(text, sourceName); !bounded)
    return Fail(bounded.error());
  try {
    return toml::parse(text, sourceName);
  } catch (const toml::parse_error& err) {
    // Named as compilers name a place in a file, so that the administrator finds the line.
    if (!sourceName.empty()) {
      return Fail(Errorf("{}:{}:{}: {}", sourceName, err.source().begin.line,
                         err.source().begin.column, err.description()));
    }
    return Fail(Errorf("({}, {}): {}", err.source().begin.line, err.source().begin.column,
                       err.description()));
  }
}

// Decodes over the defaults, so a key that is absent or commented out takes its default value.
template <typename Table>
Result<config::Config> decodeConfig(const Table& table) {
  config::Config record = GetDefault();
  if (auto decoded = decodeFields(table, ConfigFields(), &record, ""); !decoded)
    return Fail(Errorf("failed to unmarshal config: {}", decoded.error()));
  return record;
}

}  // namespace

Toml::Toml() : root_(std::make_unique<TomlNode>()) {}
Toml::Toml(std::unique_ptr<TomlNode> root) : root_(std::move(root)) {}
Toml::~Toml() = default;
// Copies the whole tree, so changes to one object do not show in the other.
Toml::Toml(const Toml& other) : root_(std::make_unique<TomlNode>(*other.root_)) {}
Toml& Toml::operator=(const Toml& other) {
  if (this != &other)
    root_ = std::make_unique<TomlNode>(*other.root_);
  return *this;
}
// The source gets a new empty tree, because the other methods dereference root_ without a null
// test.
Toml::Toml(Toml&& other) noexcept
    : root_(std::exchange(other.root_, std::make_unique<TomlNode>())) {}
Toml& Toml::operator=(Toml&& other) noexcept {
  // Swapping keeps both roots non-null; the source is left with the tree this object held before.
  std::swap(root_, other.root_);
  return *this;
}

Result<Toml> Toml::Parse(std::string_view text, std::string_view sourceName) {
  auto parsed = parseTables(text, sourceName);
  if (!parsed)
    return Fail(parsed.error());
  // The text is passed along with the parsed tables because toml++ does not keep comments;
  // commented-out keys can only be recovered from the text.
  return Toml(std::make_unique<TomlNode>(
      tomltree::Read(*parsed, text, {.form = tableForm, .restoreCommentedKeys = true})));
}

Toml Toml::FromConfig(const config::Config& record) {
  return Toml(std::make_unique<TomlNode>(encodeFields(ConfigFields(), &record)));
}

// The pointer leads into this tree, so replacing or deleting the key, or destroying the object,
// ends its validity. A missing key, a commented-out one and a table all give null.
const toml::node* Toml::Get(std::string_view key) const {
  const TomlNode* node = find(*root_, key);
  if (node == nullptr || node->commented || node->IsTable())
    return nullptr;
  return node->value.get();
}

bool Toml::IsCommented(std::string_view key) const {
  const TomlNode* node = find(*root_, key);
  return node != nullptr && node->commented;
}

Result<> Toml::Set(std::string_view key, Value value) {
  TomlNode node = leafOf(std::move(value));
  // Carries over the notes written above and beside the key but not its commented-out state.
  if (const TomlNode* existing = find(*root_, key)) {
    node.comment = existing->comment;
    node.trailing = existing->trailing;
  }
  return store(key, std::move(node));
}

// Unlike Set, this replaces the comment with the given one and does not carry over the trailing
// note.
Result<> Toml::SetWithComment(std::string_view key, std::vector<std::string> comment,
                              bool commented, Value value) {
  TomlNode node = leafOf(std::move(value));
  node.comment = std::move(comment);
  node.commented = commented;
  return store(key, std::move(node));
}

// Creates the missing tables on the way to the key. For "a.b.c" it collects the root, a and b; if
// b holds a plain value the error reads "cannot set a.b.c: a.b is not a table". Both errors arise
// from nodes that already existed, before any table is created, so a failed call leaves the tree
// unchanged.
Result<> Toml::store(std::string_view key, TomlNode node) {
  const auto parts = splitKey(key);
  std::vector<TomlNode*> tables{root_.get()};
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    tables.push_back(&tables.back()->children[parts[i]]);
    if (!tables.back()->IsTable()) {
      return Fail(Errorf("cannot set {}: {} is not a table", key,
                         fmt::join(parts.begin(), parts.begin() + i + 1, ".")));
    }
  }
  TomlNode& table = *tables.back();
  // A table of commented-out keys is only comments, which a value may take the place of.
  const auto it = table.children.find(parts.back());
  if (it != table.children.end() && it->second.IsTable() && !it->second.commented) {
    return Fail(Errorf("cannot set {}: it is a table", key));
  }
  // The commented-out copies below a key are the user's other values for it, whatever is stored.
  if (it != table.children.end())
    node.below = std::move(it->second.below);
  // A table read from commented-out lines comes into effect with its first key in effect.
  if (!node.commented) {
    for (TomlNode* onTheWay : tables)
      onTheWay->commented = false;
  }
  // This discards the node stored so far, so whatever is to be kept of it must be taken before, as
  // `below` is here and the comments are in Set.
  table.children.insert_or_assign(parts.back(), std::move(node));
  return {};
}

// Does nothing when a part of the path is missing or is a plain value. A key that names a table
// removes everything under it, while a parent left without keys remains.
void Toml::Delete(std::string_view key) {
  const auto parts = splitKey(key);
  TomlNode* table = root_.get();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto it = table->children.find(parts[i]);
    if (it == table->children.end() || !it->second.IsTable())
      return;
    table = &it->second;
  }
  table->children.erase(parts.back());
}

Result<config::Config> Toml::Config() const {
  return decodeConfig(*root_);
}

void Toml::commentDefaults() {
  for (const auto& [key, suggested] : SuggestedValues()) {
    const TomlNode* node = find(*root_, key);
    const toml::node* current = node != nullptr && !node->IsTable() ? node->value.get() : nullptr;
    if (!ShouldComment(key, suggested, current))
      continue;
    // A key whose table is held by a plain value gets no suggestion; the value stays as it is.
    (void)SetWithComment(key, node ? node->comment : std::vector<std::string>{}, true, suggested);
  }
}

// Changes the object as well as writing it: keys that commentDefaults comments out are afterwards
// null for Get and absent for Config. The result is the number of bytes written.
Result<std::size_t> Toml::Save(std::ostream& out) {
  commentDefaults();
  const std::string text =
      tomltree::Write(*root_, {.sortKeys = true, .trimComments = true, .form = tableForm});
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushed before the stream is tested, so that an error held back by buffering is reported here.
  out.flush();
  if (!out)
    return Fail(Error("failed to write the config text"));
  return text.size();
}

// Without a file name, or when the named file does not exist, the tree is built from the defaults
// and so carries no comments from a file.
Result<Toml> New(const TomlOptions& options) {
  if (options.configFile.empty())
    return Toml::FromConfig(GetDefault());
  auto text = readConfigFile(options.configFile);
  if (!text)
    return Fail(Wrapf("failed to load specified config file: {}", text.error()));
  // Only a missing file ends here; one that exists but is empty goes on to Parse.
  if (!*text)
    return Toml::FromConfig(GetDefault());
  return Toml::Parse(**text, options.configFile);
}

Result<config::Config> LoadConfig(const std::string& configFile) {
  auto text = readConfigFile(configFile);
  if (!text)
    return Fail(Wrapf("failed to load specified config file: {}", text.error()));
  if (!*text)
    return GetDefault();
  // Nearly every file is plain TOML, read here in a fraction of the general reader's time. Any
  // other file, and a plain one with a value of the wrong type, is read the general way, whose
  // errors name the place in the file.
  if (auto plain = ReadPlainToml(**text)) {
    if (auto record = decodeConfig(*plain))
      return record;
  }
  auto parsed = parseTables(**text, configFile);
  if (!parsed)
    return Fail(parsed.error());
  return decodeConfig(*parsed);
}

}  // namespace vxu::config
