// The file locator: a pattern tried under every search prefix, candidates checked by a filter.
// The directory and character-device locators are file locators with a fixed filter (and, for
// devices, fixed search paths).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/lookup/locator.h"
#include "internal/lookup/options.h"

namespace vxu::lookup {

class file : public Locator {
 public:
  // Applies the options in order, then fills in the default logger and the `assertFile` filter
  // and computes the search prefixes once.
  explicit file(const std::vector<Option>& opts);

  Result<std::vector<std::string>> Locate(const std::string& pattern) const override;

  const std::vector<std::string>& Prefixes() const { return prefixes_; }

 protected:
  builder settings_;
  std::vector<std::string> prefixes_;
};

std::shared_ptr<const file> newFileLocator(const std::vector<Option>& opts = {});

// The filter is always `assertDirectory`, whatever the options say.
std::shared_ptr<const Locator> NewDirectoryLocator(std::vector<Option> opts = {});

// Searches "" and "/dev" under the root with `assertCharDevice`, whatever the options say.
std::shared_ptr<const Locator> NewCharDeviceLocator(std::vector<Option> opts = {});

}  // namespace vxu::lookup
