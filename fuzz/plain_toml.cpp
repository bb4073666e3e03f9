// The plain TOML reader of the configuration file against the TOML reader it stands in for:
// whatever the plain reader accepts, the TOML reader accepts too and reads to equal tables. What
// the plain reader declines it leaves to the TOML reader, so declining is never a difference.
#include "internal/config/plain_toml.h"

#include <toml++/toml.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/check.h"

using vxu::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto plain = vxu::config::ReadPlainToml(text);
  if (!plain)
    return 0;
  // A plain text nests a few levels at most, so the TOML reader needs no bound on its nesting here.
  toml::table general;
  try {
    general = toml::parse(text);
  } catch (const toml::parse_error&) {
    Require(false, "the TOML reader accepts every text that the plain reader accepts");
  }
  Require(*plain == general, "the plain reader's tables equal the TOML reader's");
  return 0;
}
