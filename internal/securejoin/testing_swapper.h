// For tests of code that acts inside a container root: a thread that swaps two entries of a tree
// (renameat2 with RENAME_EXCHANGE) a bounded number of times, as a process of a running container
// could change its root under the toolkit, typically a directory and a link to the host.
#pragma once

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <string>
#include <thread>

namespace vxu::securejoin::testing {

class Swapper {
 public:
  // Starts swapping at once; an even number of swaps leaves the two entries as they were.
  Swapper(std::string first, std::string second, int swaps)
      : thread_([this, first = std::move(first), second = std::move(second), swaps] {
          for (int swap = 0; swap < swaps; ++swap)
            ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE);
          done_ = true;
        }) {}
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  ~Swapper() { Join(); }

  bool Done() const { return done_; }
  void Join() {
    if (thread_.joinable())
      thread_.join();
  }

 private:
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

}  // namespace vxu::securejoin::testing
