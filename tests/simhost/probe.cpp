// Prints what the device layer reads on the host it runs on, as one JSON object, so that tests can
// hold a simulated host against the code that reads it:
//   simhost-probe [BUSID...]
// {"vxus": [{"DrmDevices": [...], "PartitionType": "..."}...] or {"error": "..."},
//  "uniqueIdIndexMap": {...} or {"error": ...}, "additionalGroups": [...] or {"error": ...},
//  "drmNodesByBusID": {"<busID>": [...] or {"error": ...}}}
#include <iostream>
#include <nlohmann/json.hpp>

#include "internal/info/drm/drm.h"
#include "internal/info/groups.h"
#include "internal/qovxu/qovxu.h"

namespace {

using nlohmann::ordered_json;

template <typename T, typename Convert>
ordered_json resultJson(const vxu::Result<T>& result, Convert convert) {
  if (!result)
    return ordered_json{{"error", result.error().Text()}};
  return convert(*result);
}

ordered_json devicesJson(const std::vector<vxu::qovxu::DeviceInfo>& devices) {
  ordered_json out = ordered_json::array();
  for (const auto& device : devices) {
    out.push_back({{"DrmDevices", device.DrmDevices}, {"PartitionType", device.PartitionType}});
  }
  return out;
}

const auto asJson = [](const auto& value) { return ordered_json(value); };

}  // namespace

int main(int argc, char** argv) {
  ordered_json out;
  out["vxus"] = resultJson(vxu::qovxu::GetQoVXUs(), devicesJson);
  out["uniqueIdIndexMap"] = resultJson(vxu::qovxu::GetUniqueIdToDeviceIndexMap(), asJson);
  out["additionalGroups"] = resultJson(vxu::info::GetAdditionalGroups(), asJson);
  out["drmNodesByBusID"] = ordered_json::object();
  for (int i = 1; i < argc; ++i) {
    out["drmNodesByBusID"][argv[i]] =
        resultJson(vxu::info::drm::GetDeviceNodesByBusID(argv[i]), asJson);
  }
  std::cout << out.dump(2) << "\n";
  return 0;
}
