// Device lists as administrators type them and as containers give them in VXU_VISIBLE_DEVICES:
// comma-separated VXU indices, ranges "low-high", unique ids ("0x12c", or more than eight
// hexadecimal digits), or the whole text "all".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/vxu-tracker/devices.h"

namespace vxu::vxutracker {

struct ParsedVXUsList {
  std::vector<int> valid;                  // ascending; an index named twice appears twice
  std::vector<std::string> invalidItems;   // in the order found
  std::vector<std::string> invalidRanges;  // in the order found
  bool operator==(const ParsedVXUsList&) const = default;
};

// A range's members beyond the last device are reported one by one up to this many; the rest of
// the range is reported as one item "first-last", so a range up to the largest integer costs no
// more than a short one.
inline constexpr std::size_t MaxReportedRangeMembers = 64;

// The list that names `indices` ("0,2"), as the tracker's messages name a reservation.
std::string DeviceListText(const std::vector<int>& indices);

// A unique-id map that cannot be read is said, and unique ids are then invalid items.
Result<ParsedVXUsList> ParseVXUsListFrom(const DeviceSnapshot& devices, std::string_view text,
                                         const MessageSink& say);
// The same outside an operation, reading `devices` once, its messages on standard output.
Result<ParsedVXUsList> ParseVXUsListFrom(const DeviceSource& devices, std::string_view text);

}  // namespace vxu::vxutracker
