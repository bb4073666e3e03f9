// JSON objects read from text that a user or another program wrote (a daemon file, an override
// given on the command line).
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "internal/base/error.h"

namespace vxu::engine {

// The one JSON object `text` holds. Syntax errors keep the library's description of where the
// text goes wrong; any other JSON value is the error "JSON <type> is not an object".
Result<nlohmann::json> ParseJsonObject(std::string_view text);

}  // namespace vxu::engine
