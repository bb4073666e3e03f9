// The values that a written configuration file suggests as comment lines, and the rule that says
// when a key is shown as such a suggestion instead of as a value in effect.
#pragma once

#include <toml++/toml.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "internal/config/toml.h"

namespace vxu::config {

// The suggested values by dotted key, in the order they are applied.
std::span<const std::pair<std::string_view, Value>> SuggestedValues();

// Whether `key`, whose written value is `current` (null when absent), is to be written as the
// commented-out `suggested` value. A key of the record whose value differs from the record's
// default stays in effect, whether it is the suggestion or an empty text: commenting it out would
// bring back that default instead.
bool ShouldComment(std::string_view key, const Value& suggested, const toml::node* current);

// True when /etc/os-release has an ID_LIKE line naming "suse" or "opensuse".
bool IsSuse();

// Reads /etc/os-release; nullopt when it cannot be read. Replaceable so that tests can stand in
// for the host's file.
extern std::function<std::optional<std::string>()> ReadOSRelease;

}  // namespace vxu::config
