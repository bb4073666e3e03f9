// Locators turn a name or a shell-style pattern into the existing host paths that pass a check.
// They are built once and hold no mutable state; every Locate searches the file system again.
#pragma once

#include <string>
#include <vector>

#include "internal/base/error.h"

namespace vxu::lookup {

class Locator {
 public:
  virtual ~Locator() = default;
  virtual Result<std::vector<std::string>> Locate(const std::string& pattern) const = 0;
};

// The cause of every "nothing found" error, recognisable with `Is`.
const Error& ErrNotFound();

}  // namespace vxu::lookup
