/*
 * Decides, key by key, whether a setting is written as a commented-out suggestion or left in
 * effect. SuggestedValues supplies the candidates, and ShouldComment weighs a key's current node
 * against the suggestion, the record's default and, for one key, the host's distribution. That
 * last answer comes from IsSuse, which goes through the replaceable ReadOSRelease on each call and
 * keeps nothing between calls.
 */
#include "internal/config/comment_defaults.h"

#include <sstream>
#include <type_traits>
#include <vector>

#include "internal/base/read_file.h"
#include "internal/config/split.h"

namespace vxu::config {
namespace {

constexpr std::string_view osReleasePath = "/etc/os-release";

template <typename T>
bool sameList(const toml::node& node, const std::vector<T>& list) {
  const toml::array* array = node.as_array();
  if (array == nullptr || array->size() != list.size())
    return false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // An element of another kind gives an empty optional, which equals no list entry, so a mixed
    // array does not match.
    if ((*array)[i].value_exact<T>() != list[i])
      return false;
  }
  return true;
}

// Same kind and same value.
bool sameValue(const toml::node& node, const Value& value) {
  return std::visit(
      [&]<typename T>(const T& typed) {
        if constexpr (std::is_same_v<T, std::vector<std::string>> ||
                      std::is_same_v<T, std::vector<std::int64_t>>) {
          return sameList(node, typed);
        } else {
          return node.value_exact<T>() == typed;
        }
      },
      value);
}

bool isEmptyText(const toml::node& node) {
  return node.value_exact<std::string>() == "";
}

// Commenting out a key of the record brings back the record's default, not the suggestion: a
// value set in the file that differs from that default has to stay in effect.
bool commentingChangesValue(std::string_view key, const toml::node& current) {
  // The default tree is built once, on the first call. A key outside the record, such as
  // zmr-container-cli.user, has no node in it and is left to the caller's other tests.
  static const Toml defaults = Toml::FromConfig(GetDefault());
  const toml::node* recordDefault = defaults.Get(key);
  return recordDefault != nullptr && toml::node_view(recordDefault) != toml::node_view(&current);
}

std::string_view trimQuotes(std::string_view text) {
  const auto first = text.find_first_not_of('"');
  // Empty text or quotes alone leave no start position, and substr would throw on npos. Otherwise
  // "suse opensuse" in quotes has first 1 and last 13, so 13 characters remain.
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of('"') - first + 1);
}

std::optional<std::string> readHostOSRelease() {
  auto text = ReadRegularFile(std::string(osReleasePath));
  if (!text)
    return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::function<std::optional<std::string>()> ReadOSRelease = readHostOSRelease;

std::span<const std::pair<std::string_view, Value>> SuggestedValues() {
  static const std::vector<std::pair<std::string_view, Value>> suggested = {
      {"swarm-resource", std::string("DOCKER_RESOURCE_KPX")},
      {"accept-zmr-visible-devices-envvar-when-unprivileged", true},
      {"accept-zmr-visible-devices-as-volume-mounts", false},
      {"zmr-container-cli.root", std::string("/run/zmr/driver")},
      {"zmr-container-cli.path", std::string("/usr/bin/zmr-container-cli")},
      {"zmr-container-cli.debug", std::string("/var/log/vxu-container-toolkit.log")},
      {"zmr-container-cli.ldcache", std::string("/etc/ld.so.cache")},
      {"zmr-container-cli.no-cgroups", false},
      {"zmr-container-cli.user", std::string("root:video")},
      {"vxu-container-runtime.debug", std::string("/var/log/vxu-container-runtime.log")},
  };
  return suggested;
}

bool ShouldComment(std::string_view key, const Value& suggested, const toml::node* current) {
  const bool isSuggested = current != nullptr && sameValue(*current, suggested);
  // Has to precede the general rule at the end, which would comment out any value equal to the
  // suggestion.
  if (key == "zmr-container-cli.user" && isSuggested && IsSuse())
    return false;
  // "/dev/null" is neither the suggestion nor empty, so without this case the last line would keep
  // it in effect.
  if (key == "vxu-container-runtime.debug" && current != nullptr &&
      current->value_exact<std::string>() == "/dev/null") {
    return true;
  }
  if (current != nullptr && commentingChangesValue(key, *current))
    return false;
  return current == nullptr || isSuggested || isEmptyText(*current);
}

bool IsSuse() {
  const auto contents = ReadOSRelease();
  if (!contents)
    return false;
  std::istringstream lines(*contents);
  constexpr std::string_view prefix = "ID_LIKE=";
  for (std::string line; std::getline(lines, line);) {
    // A carriage return left at the end would shield the closing quote from trimQuotes and spoil
    // the last word.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.starts_with(prefix))
      continue;
    for (const auto word : Split(trimQuotes(std::string_view(line).substr(prefix.size())), ' ')) {
      if (word == "suse" || word == "opensuse")
        return true;
    }
    // The first ID_LIKE line settles the answer, even if a later one names suse.
    return false;
  }
  return false;
}

}  // namespace vxu::config
