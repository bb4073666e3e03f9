// Decimal integers as the tracker reads them from administrators' device lists and from the keys
// of its state file: an optional sign and one or more digits, nothing else, within 64 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vxu::vxutracker {

std::optional<std::int64_t> ParseDecimal(std::string_view text);

}  // namespace vxu::vxutracker
