/*
 * Swaps in a new immutable list under the mutex and then wakes the waiters. Readers get a shared
 * pointer with a generation, so a list they hold stays valid and unchanged after a later publish.
 * Generations start at 1, so waiting past 0 returns at once.
 */
#include "internal/deviceplugin/device_store.h"

namespace vxu::deviceplugin {

DeviceStore::DeviceStore(DeviceList initial)
    : current_{std::make_shared<const DeviceList>(std::move(initial)), 1} {}

DeviceStore::Snapshot DeviceStore::Current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

bool DeviceStore::Publish(DeviceList list) {
  {
    std::lock_guard lock(mutex_);
    // An equal list keeps its generation, so waiters sleep on.
    if (*current_.list == list)
      return false;
    current_ = {std::make_shared<const DeviceList>(std::move(list)), current_.generation + 1};
  }
  changed_.notify_all();
  return true;
}

DeviceStore::Snapshot DeviceStore::WaitPast(std::uint64_t seen,
                                            std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so a change or close that came earlier is not missed.
  changed_.wait_for(lock, timeout, [&] { return closed_ || current_.generation > seen; });
  return current_;
}

void DeviceStore::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool DeviceStore::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace vxu::deviceplugin
