// Waits for the host to change under the plugin: inotify on a few directories where the kernel
// reports changes (/dev/dri, the tracker's directory, the kubelet's socket directory), and a
// bounded poll for what it does not report (sysfs, a directory that does not exist yet), so that
// a caller that rereads the host at every wake-up sees every change within one interval.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "internal/base/unique_fd.h"

namespace vxu::deviceplugin {

class ChangeWatcher {
 public:
  // Watches those of `dirs` that exist now and, at later wake-ups, those that appear. Without
  // inotify (no descriptors left, a file system that has none) it still wakes every `interval`.
  ChangeWatcher(std::vector<std::string> dirs, std::chrono::milliseconds interval);

  enum class Wake { Changed, Interval, Stopped };
  // Returns when an entry of a watched directory is created, removed, renamed or changes its
  // attributes (events of the same moment are taken together), when `interval` has passed, or
  // once Stop has been called (and at every call after it).
  Wake Wait();
  // Ends the current and every later Wait; safe from another thread or a signal handler's
  // thread.
  void Stop();

 private:
  void watchExisting();
  void drainEvents();

  std::vector<std::string> dirs_;
  std::vector<int> watches_;  // watch descriptor of each directory, -1 while not watched
  std::chrono::milliseconds interval_;
  UniqueFd inotify_;
  UniqueFd stop_;  // an eventfd
};

}  // namespace vxu::deviceplugin
