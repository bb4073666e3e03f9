/*
 * Wraps a discoverer so that its devices pass through a path filter, while group IDs, hooks and
 * mounts are forwarded untouched. Each device query asks the inner discoverer again, then keeps or
 * logs the devices in the order they came. Nothing is remembered here, so repeated queries repeat
 * the log lines unless a cache is put around the result.
 */
#include "internal/discover/filter.h"

namespace vxu::discover {
namespace {

class Filtered : public Discover {
 public:
  Filtered(std::shared_ptr<const logger::Logger> logger, DiscoverPtr inner,
           std::optional<SelectDeviceByPath> filter)
      : logger_(std::move(logger)), inner_(std::move(inner)), filter_(std::move(filter)) {}

  Result<std::vector<uint32_t>> AdditionalGIDs() const override { return inner_->AdditionalGIDs(); }
  Result<std::vector<Hook>> Hooks() const override { return inner_->Hooks(); }
  Result<std::vector<Mount>> Mounts() const override { return inner_->Mounts(); }

  Result<std::vector<Device>> Devices() const override {
    auto devices = inner_->Devices();
    // An inner error goes back as it came, before the filter is consulted.
    if (!devices || !filter_)
      return devices;
    std::vector<Device> selected;
    for (auto& device : *devices) {
      // Compares the container path, not the host path.
      if (filter_->DeviceIsSelected(device)) {
        selected.push_back(std::move(device));
      } else {
        // Kept as written (the device printed as "{host container}"): log readers match it.
        logger_->Infof("Skipping device {{{} {}}}", device.HostPath, device.Path);
      }
    }
    return selected;
  }

 private:
  std::shared_ptr<const logger::Logger> logger_;
  DiscoverPtr inner_;
  std::optional<SelectDeviceByPath> filter_;
};

}  // namespace

DiscoverPtr NewFiltered(std::shared_ptr<const logger::Logger> logger, DiscoverPtr inner,
                        std::optional<SelectDeviceByPath> filter) {
  return std::make_shared<Filtered>(std::move(logger), std::move(inner), std::move(filter));
}

}  // namespace vxu::discover
