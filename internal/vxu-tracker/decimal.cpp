#include "internal/vxu-tracker/decimal.h"

#include <charconv>

namespace vxu::vxutracker {

std::optional<std::int64_t> ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars would take a second sign itself, so the digits are checked first.
  if (text.empty() || text.front() < '0' || text.front() > '9')
    return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (status != std::errc{} || end != text.data() + text.size())
    return std::nullopt;
  constexpr std::uint64_t maxPositive = INT64_MAX;
  if (!negative && magnitude > maxPositive)
    return std::nullopt;
  if (negative && magnitude > maxPositive + 1)
    return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace vxu::vxutracker
