/*
 * Sleeps in poll on two descriptors, an eventfd for stopping and an inotify instance for directory
 * changes, with the interval as timeout. Each Wait first retries the directories not yet watched,
 * then sleeps, and on a change drains the queued events before it returns. A watch descriptor of
 * -1 links these steps: a failed add or a vanished directory leaves it, and the next Wait tries
 * again.
 */
#include "internal/deviceplugin/change_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace vxu::deviceplugin {
namespace {

// IN_ONLYDIR is not an event but a condition on adding: a path that is not a directory fails and
// stays at -1.
constexpr std::uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Events that arrive together (a rename is two, a container start several) are one change: after
// the first, the rest of this moment is drained.
constexpr int settleMilliseconds = 5;

}  // namespace

ChangeWatcher::ChangeWatcher(std::vector<std::string> dirs, std::chrono::milliseconds interval)
    : dirs_(std::move(dirs)),
      watches_(dirs_.size(), -1),
      interval_(interval),
      inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      stop_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  watchExisting();
}

void ChangeWatcher::watchExisting() {
  if (inotify_.Get() < 0)
    return;
  for (std::size_t i = 0; i < dirs_.size(); ++i) {
    if (watches_[i] < 0)
      watches_[i] = ::inotify_add_watch(inotify_.Get(), dirs_[i].c_str(), watchedEvents);
  }
}

void ChangeWatcher::drainEvents() {
  // Aligned because the bytes are read in place as inotify_event; 4096 bytes have room for an
  // event with the longest file name.
  alignas(inotify_event) std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(inotify_.Get(), buffer.data(), buffer.size());
    // The descriptor is non-blocking, so an empty queue ends the loop with an error instead of
    // hanging.
    if (got <= 0)
      break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // A watched directory that went away is watched again once it is back.
      if (event->mask & IN_IGNORED)
        std::ranges::replace(watches_, event->wd, -1);
      // Events vary in size: len counts the name that follows the header, padding included.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

ChangeWatcher::Wake ChangeWatcher::Wait() {
  watchExisting();
  std::array<pollfd, 2> fds{pollfd{.fd = stop_.Get(), .events = POLLIN},
                            pollfd{.fd = inotify_.Get(), .events = POLLIN}};
  const int ready =
      ::poll(fds.data(), inotify_.Get() >= 0 ? 2 : 1, static_cast<int>(interval_.count()));
  // Looked at before anything else, so Stop wins over a change that arrives with it.
  if (fds[0].revents != 0)
    return Wake::Stopped;
  // Also taken when a signal interrupts poll, so Interval can come early.
  if (ready <= 0)
    return Wake::Interval;
  ::poll(fds.data(), 1, settleMilliseconds);
  if (fds[0].revents != 0)
    return Wake::Stopped;
  drainEvents();
  return Wake::Changed;
}

void ChangeWatcher::Stop() {
  // Wait never reads the eventfd, so this one write keeps it readable and ends later calls too.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(stop_.Get(), &one, sizeof(one));
}

}  // namespace vxu::deviceplugin
