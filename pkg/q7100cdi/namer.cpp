/*
 * Turns a naming strategy into a namer and runs a set of namers over one device. Each namer is
 * given both the index and the unique identifier and uses the one it needs, so index "1" becomes
 * "1" or "kpx1", and identifier "0xaa" becomes "kpx-0xaa".
 */
#include "pkg/q7100cdi/namer.h"

#include <fmt/format.h>

namespace vxu::q7100cdi {
namespace {

// The index after a prefix: none for "index", "kpx" for "type-index".
class IndexNamer : public DeviceNamer {
 public:
  explicit IndexNamer(std::string prefix) : prefix_(std::move(prefix)) {}
  Result<std::string> GetDeviceName(const std::string& index, const std::string&) const override {
    return fmt::format("{}{}", prefix_, index);
  }

 private:
  std::string prefix_;
};

// "kpx-" and the device's unique identifier, whatever the index.
class UUIDNamer : public DeviceNamer {
 public:
  Result<std::string> GetDeviceName(const std::string&, const std::string& uuid) const override {
    return fmt::format("kpx-{}", uuid);
  }
};

}  // namespace

Result<std::vector<std::string>> DeviceNamers::GetDeviceNames(const std::string& index,
                                                              const std::string& uuid) const {
  std::vector<std::string> names;
  // Names come out in the order of the namers. One failing namer fails the whole call, while an
  // empty name is merely left out.
  for (const auto& namer : namers) {
    auto name = namer->GetDeviceName(index, uuid);
    if (!name)
      return Fail(name.error());
    if (!name->empty())
      names.push_back(std::move(*name));
  }
  // Reached with no namers at all as well as when each gave an empty name, so a successful result
  // holds at least one name.
  if (names.empty())
    return Fail(Error("no names defined"));
  return names;
}

// The match is exact, so "Index" or an empty strategy is an error.
Result<std::shared_ptr<const DeviceNamer>> NewDeviceNamer(std::string_view strategy) {
  if (strategy == "index")
    return std::make_shared<const IndexNamer>("");
  if (strategy == "type-index")
    return std::make_shared<const IndexNamer>("kpx");
  if (strategy == "uuid")
    return std::make_shared<const UUIDNamer>();
  return Fail(Errorf("invalid device name strategy: {}", strategy));
}

}  // namespace vxu::q7100cdi
