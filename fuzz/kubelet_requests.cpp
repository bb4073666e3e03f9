// The device plugin's answers to what the kubelet sends: the first byte chooses Allocate or
// GetPreferredAllocation, the rest is the request's protobuf encoding. Whatever it holds, an
// accepted Allocate gives each container the indices of the VXUs behind its own IDs, each once and
// ascending; an accepted preference holds every must-include ID, each ID once, at most the size
// asked for and nothing that was not offered; a refusal is INVALID_ARGUMENT with a message.
#include <algorithm>
#include <charconv>
#include <set>

#include "fuzz/check.h"
#include "internal/deviceplugin/server/service.h"
#include "internal/logger/levelled.h"

using vxu::fuzz::Require;
namespace dp = vxu::deviceplugin;

namespace {

// Four VXUs: two partitions of one device (shared, two replicas), one exclusive, one unhealthy.
const dp::DeviceList& devices() {
  // Built once and used twice: the service's store is made from this list and the checks look IDs
  // up in it, so expected and given indices have one source.
  static const dp::DeviceList list(
      {dp::Vxu{.id = "0x12c-0", .uniqueId = "0x12c", .index = 0, .numaNode = 0, .healthy = true},
       dp::Vxu{.id = "0x12c-1", .uniqueId = "0x12c", .index = 1, .numaNode = 0, .healthy = true},
       dp::Vxu{.id = "0x12d",
               .uniqueId = "0x12d",
               .index = 2,
               .numaNode = 1,
               .exclusive = true,
               .healthy = true},
       dp::Vxu{.id = "0x12e", .uniqueId = "0x12e", .index = 3, .healthy = false}},
      2);
  return list;
}

// Reads a comma-separated index list, where a piece that is no number becomes -1. "0,1" gives {0,
// 1}; empty text gives {-1}, not an empty list, and since the indices above are 0 to 3, -1 matches
// no wanted set.
std::vector<int> indicesOf(const std::string& text) {
  std::vector<int> indices;
  // The bound includes size() so that the piece after a trailing comma still counts: "0," gives
  // {0, -1}. After the last piece `at` is size() + 1, which ends the loop.
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    int index = -1;
    std::from_chars(text.data() + at, text.data() + comma, index);
    indices.push_back(index);
    at = comma + 1;
  }
  return indices;
}

void checkAllocate(dp::server::DevicePluginService& service, const uint8_t* data, size_t size) {
  v1beta1::AllocateRequest request;
  if (!request.ParseFromArray(data, static_cast<int>(size)))
    return;
  v1beta1::AllocateResponse response;
  // The method is called directly, without a server, so there is no context to pass.
  const auto status = service.Allocate(nullptr, &request, &response);
  if (!status.ok()) {
    Require(status.error_code() == grpc::StatusCode::INVALID_ARGUMENT, "a refusal is invalid");
    Require(!status.error_message().empty(), "a refusal says why");
    return;
  }
  Require(response.container_responses_size() == request.container_requests_size(),
          "one answer per container");
  for (int c = 0; c < request.container_requests_size(); ++c) {
    // A set, because several IDs of one container may lead to the same VXU and its index is then
    // expected once.
    std::set<int> wanted;
    for (const auto& id : request.container_requests(c).devices_ids()) {
      const auto* device = devices().Find(id);
      // Must precede the next line, which dereferences the device.
      Require(device != nullptr && device->healthy, "only healthy advertised IDs are accepted");
      wanted.insert(*devices().Vxus()[device->vxu].index);
    }
    const auto& envs = response.container_responses(c).envs();
    Require(envs.contains("VXU_VISIBLE_DEVICES"), "the answer names the devices");
    const auto given = indicesOf(envs.at("VXU_VISIBLE_DEVICES"));
    // is_sorted lets equal neighbours pass, so "0,0,1" is caught only by adjacent_find. The set
    // comparison below would hide such a repeat.
    Require(std::ranges::is_sorted(given) && std::ranges::adjacent_find(given) == given.end(),
            "indices ascend, each once");
    Require(std::set<int>(given.begin(), given.end()) == wanted,
            "the container gets exactly the VXUs of its IDs");
  }
}

void checkPreferred(dp::server::DevicePluginService& service, const uint8_t* data, size_t size) {
  v1beta1::PreferredAllocationRequest request;
  if (!request.ParseFromArray(data, static_cast<int>(size)))
    return;
  v1beta1::PreferredAllocationResponse response;
  const auto status = service.GetPreferredAllocation(nullptr, &request, &response);
  if (!status.ok()) {
    Require(status.error_code() == grpc::StatusCode::INVALID_ARGUMENT, "a refusal is invalid");
    return;
  }
  Require(response.container_responses_size() == request.container_requests_size(),
          "one answer per container");
  for (int c = 0; c < request.container_requests_size(); ++c) {
    const auto& asked = request.container_requests(c);
    const auto& ids = response.container_responses(c).deviceids();
    const std::set<std::string> chosen(ids.begin(), ids.end());
    // A repeated ID shrinks the set but not the list: two equal IDs give 1 against 2.
    Require(chosen.size() == static_cast<std::size_t>(ids.size()), "each ID once");
    // With a size of 0 only an empty answer passes, and a request with a negative size has to be
    // refused.
    Require(ids.size() <= asked.allocation_size(), "no more than the size");
    for (const auto& must : asked.must_include_deviceids())
      Require(chosen.contains(must), "must-include IDs are kept");
    // A must-include ID counts as offered even when the available list lacks it. Both sides are
    // ordered sets, as std::ranges::includes needs sorted ranges.
    std::set<std::string> offered(asked.available_deviceids().begin(),
                                  asked.available_deviceids().end());
    offered.insert(asked.must_include_deviceids().begin(), asked.must_include_deviceids().end());
    Require(std::ranges::includes(offered, chosen), "only offered IDs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Store and service are made on the first input and serve all later ones. The store comes first
  // because the service is built on it, and so it is also destroyed last.
  static dp::DeviceStore store(devices());
  static dp::server::DevicePluginService service(
      store, {.logger = std::make_shared<vxu::logger::Levelled>(
                  vxu::logger::Level::Error, vxu::logger::Format::Text, std::vector<int>{})});
  // Without a first byte there is no choice to read, and size - 1 would wrap around.
  if (size == 0)
    return 0;
  // An even byte chooses Allocate, an odd one GetPreferredAllocation. The byte is not part of the
  // message, so a one-byte input passes on an empty encoding.
  if (data[0] % 2 == 0) {
    checkAllocate(service, data + 1, size - 1);
  } else {
    checkPreferred(service, data + 1, size - 1);
  }
  return 0;
}
