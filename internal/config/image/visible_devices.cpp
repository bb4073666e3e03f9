/*
 * Builds the device set for a list of identifiers: NewVisibleDevices picks the kind, and a
 * DeviceList maps each identifier to its position so that List can restore the order.
 */
#include "internal/config/image/visible_devices.h"

#include "internal/config/split.h"

namespace vxu::config::image {

DeviceList::DeviceList(const std::vector<std::string>& idsOrCommaSeparated) {
  for (const auto& commaSeparated : idsOrCommaSeparated) {
    for (std::size_t start = 0;;) {
      const auto comma = commaSeparated.find(',', start);
      // len_ counts repeated pieces too: "a", "b", "a" leaves a at 2, b at 1 and a length of 3.
      // Without a comma the count is huge and substr stops at the end.
      lookup_.insert_or_assign(commaSeparated.substr(start, comma - start), len_++);
      if (comma == std::string::npos)
        break;
      start = comma + 1;
    }
  }
}

bool DeviceList::Has(std::string_view id) const {
  return !id.empty() && lookup_.contains(id);
}

std::vector<std::string> DeviceList::List() const {
  // Positions no identifier holds any more stay empty.
  std::vector<std::string> list(len_);
  for (const auto& [id, position] : lookup_)
    list[position] = id;
  return list;
}

std::shared_ptr<const VisibleDevices> NewVisibleDevices(const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    if (id == "all")
      return std::make_shared<AllDevices>();
    if (id == "none")
      return std::make_shared<NoDevices>();
    if (id.empty() || id == "void")
      return std::make_shared<NothingRequested>();
  }
  return std::make_shared<DeviceList>(ids);
}

}  // namespace vxu::config::image
