#include "pkg/q7100smi/parse.h"

#include <re2/re2.h>

#include <map>
#include <memory>

namespace vxu::q7100smi {
namespace {

struct FieldPattern {
  std::string DeviceInfo::*field;
  std::unique_ptr<const RE2> pattern;
};

// "VXU[<index>]" or "KPX[<index>]", anything, the label, blanks, the value. The blanks stop at
// the end of the line, so that a label without a value never takes the next line's text.
std::string patternFor(std::string_view label, std::string_view value) {
  return fmt::format(R"((?:VXU|KPX)\[(\d+)\].*{}[\t\v\f\r ]*({}))", label, value);
}

const std::vector<FieldPattern>& fieldPatterns() {
  static const std::vector<FieldPattern>* patterns = [] {
    auto* built = new std::vector<FieldPattern>();
    const auto add = [built](std::string DeviceInfo::*field, std::string_view label,
                             std::string_view value) {
      built->push_back(FieldPattern{field, std::make_unique<const RE2>(patternFor(label, value))});
    };
    add(&DeviceInfo::serialNumber, "Serial Number:", R"(\w+)");
    add(&DeviceInfo::cardSeries, "Card Series:", R"(\w.*)");
    add(&DeviceInfo::cardVendor, "Card Vendor:", R"(\w.*)");
    add(&DeviceInfo::uniqueId, "Unique ID:", R"(\w+)");
    add(&DeviceInfo::pciBusId, "PCI Bus:", R"([\w:.]+)");
    return built;
  }();
  return *patterns;
}

// Every non-overlapping match in the output, the last one of an index winning.
std::map<std::string, std::string, IndexOrder> matchesOf(const RE2& pattern,
                                                         std::string_view output) {
  std::map<std::string, std::string, IndexOrder> values;
  re2::StringPiece input(output.data(), output.size());
  std::string index;
  std::string value;
  while (RE2::FindAndConsume(&input, pattern, &index, &value))
    values[index] = value;
  return values;
}

}  // namespace

Devices ParseDevices(std::string_view output) {
  Devices devices;
  for (const auto& [field, pattern] : fieldPatterns()) {
    for (const auto& [index, value] : matchesOf(*pattern, output))
      devices[index].*field = value;
  }
  return devices;
}

}  // namespace vxu::q7100smi
