// The current device list, shared between the thread that rereads the host and the kubelet's
// calls: Allocate takes the list as it is, ListAndWatch waits for the next one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "internal/deviceplugin/device_list.h"

namespace vxu::deviceplugin {

class DeviceStore {
 public:
  struct Snapshot {
    std::shared_ptr<const DeviceList> list;
    std::uint64_t generation = 0;  // grows by one with every published change
  };

  explicit DeviceStore(DeviceList initial = {});

  Snapshot Current() const;
  // Publishes `list` when it differs from the current one; true when it did.
  bool Publish(DeviceList list);
  // The current list once its generation is past `seen`; the current one as it is after
  // `timeout` or once the store is closed.
  Snapshot WaitPast(std::uint64_t seen, std::chrono::milliseconds timeout) const;
  // Wakes every waiter for good: the plugin is stopping.
  void Close();
  bool Closed() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Snapshot current_;
  bool closed_ = false;
};

}  // namespace vxu::deviceplugin
