/*
 * Turns a device list as text, such as "0,2-3" or unique ids, into sorted device indices.
 * ParseVXUsListFrom takes one reading of the devices and feeds the comma-separated items to a
 * ListParser, which sorts each into unique id, index or range. Items that match no device are
 * collected beside the valid ones for the caller to report and do not fail the parse. A failed
 * device listing does fail it, whereas missing unique ids cost a message and leave those items
 * unmatched.
 */
#include "internal/vxu-tracker/vxu_list.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <numeric>

#include "internal/vxu-tracker/decimal.h"
#include "internal/vxu-tracker/output.h"

namespace vxu::vxutracker {
namespace {

bool isHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Without the prefix, more than eight hex digits are needed: "12345678" is read as an index,
// "123456789" as a unique id.
bool isUniqueIdItem(std::string_view item) {
  if (item.starts_with("0x") || item.starts_with("0X"))
    return true;
  return item.size() > 8 && std::ranges::all_of(item, isHexDigit);
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

class ListParser {
 public:
  // `uniqueIds` is the operation's own enumeration, which outlives the parser: a copy of it
  // cost more than parsing the list.
  ListParser(std::int64_t count, const UniqueIdIndexMap& uniqueIds)
      : count_(count), uniqueIds_(uniqueIds) {}

  void add(std::string_view item) {
    // Tested first, so an item starting with 0x is looked up whole even if it contains a dash.
    if (isUniqueIdItem(item)) {
      addUniqueId(item);
    } else if (item.find('-') == std::string_view::npos) {
      addIndex(item);
    } else {
      addRange(item);
    }
  }

  ParsedVXUsList finish() && {
    // Sorted but not made unique: "3,1,3" gives 1 3 3. Rejected items stay in the order written.
    std::ranges::sort(result_.valid);
    return std::move(result_);
  }

 private:
  void addUniqueId(std::string_view item) {
    std::string key = lowerCase(item);
    if (!key.starts_with("0x"))
      key = "0x" + key;
    auto found = uniqueIds_.find(key);
    // The map may hold the id without its prefix, so both spellings are tried.
    if (found == uniqueIds_.end())
      found = uniqueIds_.find(key.substr(2));
    if (found == uniqueIds_.end()) {
      result_.invalidItems.emplace_back(item);
      return;
    }
    // One unique id can stand for several indices, and all of them are taken.
    result_.valid.insert(result_.valid.end(), found->second.begin(), found->second.end());
  }

  void addIndex(std::string_view item) {
    const auto index = ParseDecimal(item);
    if (!index || *index < 0 || *index >= count_) {
      result_.invalidItems.emplace_back(item);
      return;
    }
    result_.valid.push_back(static_cast<int>(*index));
  }

  void addRange(std::string_view item) {
    const size_t dash = item.find('-');
    const auto low = ParseDecimal(item.substr(0, dash));
    const auto high = ParseDecimal(item.substr(dash + 1));
    if (!low || !high || *low < 0 || *high < *low) {
      result_.invalidRanges.emplace_back(item);
      return;
    }
    // Stopping at the last device keeps a huge upper bound from running the loop. With four
    // devices "2-5" yields 2 and 3 here, and 4 and 5 are reported below.
    for (std::int64_t index = *low; index <= std::min(*high, count_ - 1); ++index) {
      result_.valid.push_back(static_cast<int>(index));
    }
    addMembersBeyondDevices(std::max(*low, count_), *high);
  }

  void addMembersBeyondDevices(std::int64_t first, std::int64_t last) {
    if (first > last)
      return;
    // Counted without computing last - first + 1, which overflows for the widest ranges.
    std::int64_t member = first;
    // Returning before the increment keeps member from passing last, even at the largest 64-bit
    // value. What exceeds the limit is reported as one remaining range.
    for (size_t reported = 0; reported < MaxReportedRangeMembers; ++reported) {
      result_.invalidItems.push_back(std::to_string(member));
      if (member == last)
        return;
      ++member;
    }
    result_.invalidItems.push_back(member == last ? std::to_string(member)
                                                  : fmt::format("{}-{}", member, last));
  }

  std::int64_t count_;
  const UniqueIdIndexMap& uniqueIds_;
  ParsedVXUsList result_;
};

std::vector<int> allIndices(size_t count) {
  std::vector<int> indices(count);
  std::iota(indices.begin(), indices.end(), 0);
  return indices;
}

const UniqueIdIndexMap& uniqueIdsOrNone(const Result<UniqueIdIndexMap>& uniqueIds,
                                        const MessageSink& sink) {
  // Static because the parser keeps a reference to the map after this function returns.
  static const UniqueIdIndexMap none;
  if (uniqueIds)
    return *uniqueIds;
  // Kept as written, without the line break every other message ends with.
  Say(sink, "Failed to get UUID to VXU Id mappings: {}", uniqueIds.error());
  return none;
}

}  // namespace

Result<ParsedVXUsList> ParseVXUsListFrom(const DeviceSnapshot& devices, std::string_view text,
                                         const MessageSink& sink) {
  const auto& enumerated = devices.Read();
  if (!enumerated)
    return Fail(Errorf("Failed to get VXU info, Error: {}", enumerated.error()));
  const auto* vxus = &enumerated->vxus;
  // Just these three spellings, and just as the whole text; "all" within a list is an ordinary
  // item.
  if (text == "all" || text == "All" || text == "ALL") {
    return ParsedVXUsList{.valid = allIndices(vxus->size())};
  }
  ListParser parser(static_cast<std::int64_t>(vxus->size()),
                    uniqueIdsOrNone(enumerated->uniqueIds, sink));
  // An empty text or a trailing comma still hands the parser one empty item.
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    parser.add(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos)
      break;
    start = comma + 1;
  }
  return std::move(parser).finish();
}

std::string DeviceListText(const std::vector<int>& indices) {
  std::string text;
  for (const int index : indices) {
    if (!text.empty())
      text += ',';
    text += std::to_string(index);
  }
  return text;
}

Result<ParsedVXUsList> ParseVXUsListFrom(const DeviceSource& devices, std::string_view text) {
  // The temporary snapshot lives until the call returns, and the result refers to nothing in it.
  return ParseVXUsListFrom(DeviceSnapshot(devices), text, PrintToStandardOutput);
}

}  // namespace vxu::vxutracker
