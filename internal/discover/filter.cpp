#include "internal/discover/filter.h"

namespace vxu::discover {
namespace {

class selectDeviceByPath : public Filter {
 public:
  explicit selectDeviceByPath(std::set<std::string> paths) : paths_(std::move(paths)) {}
  bool DeviceIsSelected(const Device& device) const override {
    return paths_.contains(device.Path);
  }

 private:
  std::set<std::string> paths_;
};

class filtered : public Discover {
 public:
  filtered(std::shared_ptr<const logger::Logger> logger, DiscoverPtr inner,
           std::shared_ptr<const Filter> filter)
      : logger_(std::move(logger)), inner_(std::move(inner)), filter_(std::move(filter)) {}

  Result<std::vector<uint32_t>> AdditionalGIDs() const override { return inner_->AdditionalGIDs(); }
  Result<std::vector<Hook>> Hooks() const override { return inner_->Hooks(); }
  Result<std::vector<Mount>> Mounts() const override { return inner_->Mounts(); }

  Result<std::vector<Device>> Devices() const override {
    auto devices = inner_->Devices();
    if (!devices || !filter_)
      return devices;
    std::vector<Device> selected;
    for (auto& device : *devices) {
      if (filter_->DeviceIsSelected(device)) {
        selected.push_back(std::move(device));
      } else {
        logger_->Infof("Skipping device {{{} {}}}", device.HostPath, device.Path);
      }
    }
    return selected;
  }

 private:
  std::shared_ptr<const logger::Logger> logger_;
  DiscoverPtr inner_;
  std::shared_ptr<const Filter> filter_;
};

}  // namespace

std::shared_ptr<const Filter> NewSelectDeviceByPath(std::set<std::string> paths) {
  return std::make_shared<selectDeviceByPath>(std::move(paths));
}

DiscoverPtr NewFiltered(std::shared_ptr<const logger::Logger> logger, DiscoverPtr inner,
                        std::shared_ptr<const Filter> filter) {
  return std::make_shared<filtered>(std::move(logger), std::move(inner), std::move(filter));
}

}  // namespace vxu::discover
