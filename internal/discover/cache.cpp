/*
 * Sends the four operations of a discoverer through one template, which is given the slot to fill
 * and the inner operation to run.
 */
#include "internal/discover/cache.h"

#include <mutex>
#include <optional>

namespace vxu::discover {
namespace {

class Cache : public Discover {
 public:
  explicit Cache(DiscoverPtr inner) : d_(std::move(inner)) {}

  Result<std::vector<uint32_t>> AdditionalGIDs() const override {
    return remembered(additionGids_, &Discover::AdditionalGIDs);
  }
  Result<std::vector<Device>> Devices() const override {
    return remembered(devices_, &Discover::Devices);
  }
  Result<std::vector<Hook>> Hooks() const override { return remembered(hooks_, &Discover::Hooks); }
  Result<std::vector<Mount>> Mounts() const override {
    return remembered(mounts_, &Discover::Mounts);
  }

 private:
  template <typename T>
  Result<std::vector<T>> remembered(std::optional<std::vector<T>>& slot,
                                    Result<std::vector<T>> (Discover::*operation)() const) const {
    // Held during the inner search too, so threads asking at once wait for its result instead of
    // searching again. The mutex is not recursive: an inner discoverer calling back into this
    // cache would deadlock.
    std::lock_guard lock(mutex_);
    if (slot)
      return *slot;
    auto found = ((*d_).*operation)();
    // Only a non-empty list fills a slot, so a filled one is returned without further checks.
    if (found && !found->empty())
      slot = *found;
    return found;
  }

  DiscoverPtr d_;
  mutable std::mutex mutex_;
  mutable std::optional<std::vector<Device>> devices_;
  mutable std::optional<std::vector<Hook>> hooks_;
  mutable std::optional<std::vector<Mount>> mounts_;
  mutable std::optional<std::vector<uint32_t>> additionGids_;
};

}  // namespace

DiscoverPtr NewCache(DiscoverPtr inner) {
  return std::make_shared<Cache>(std::move(inner));
}

}  // namespace vxu::discover
