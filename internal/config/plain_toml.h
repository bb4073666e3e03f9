// The plain TOML that configuration files are written in, read in one pass without the general
// TOML reader. Every command of the runtime shim reads the configuration file first, and on a
// forwarded command the general reader cost as much as all the rest of the shim's own work.
//
// Plain TOML is what `vxu-ctk config default` writes and what administrators write by hand: one
// item per line, each line blank, a comment, a table header of bare key parts (`[a.b.c]`) or a
// bare key with a value: true, false, a decimal integer, a string without escapes, or a one-line
// array of such strings. Only ASCII text is plain, and only a file that defines nothing twice.
#pragma once

#include <toml++/toml.h>

#include <optional>
#include <string_view>

namespace vxu::config {

// The tables that toml::parse builds from `text` when `text` is plain TOML; nothing when it is
// not, and the general reader must read it instead (a text that is not TOML at all is never
// plain, so the errors are all the general reader's). Linear in the size of `text`.
std::optional<toml::table> ReadPlainToml(std::string_view text);

}  // namespace vxu::config
