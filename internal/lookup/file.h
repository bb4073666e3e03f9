// The file locator: a pattern tried under every search prefix, candidates checked by a filter.
// The directory and character-device locators are file locators with a fixed filter (and, for
// devices, fixed search paths).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/lookup/glob.h"
#include "internal/lookup/locator.h"
#include "internal/lookup/options.h"

namespace vxu::lookup {

class FileLocator : public Locator {
 public:
  // Fills in the default logger and the `AssertFile` filter where the options leave them empty,
  // and computes the search prefixes once.
  explicit FileLocator(LocatorOptions options);

  Result<std::vector<std::string>> Locate(const std::string& pattern) const override;

  const std::vector<std::string>& Prefixes() const { return prefixes_; }

 protected:
  // Whether a candidate passes: the filter of the options, which a locator whose check the
  // candidate's type answers may spare.
  virtual Result<> accept(const GlobMatch& candidate) const;
  // Where the patterns' directories are listed: none, by default, so each Locate lists afresh.
  virtual ListingCache* listings() const { return nullptr; }

  LocatorOptions settings_;
  std::vector<std::string> prefixes_;
};

std::shared_ptr<const FileLocator> NewFileLocator(LocatorOptions options = {});

// The filter is always `AssertDirectory`, whatever the options say.
std::shared_ptr<const Locator> NewDirectoryLocator(LocatorOptions options = {});

// Searches "" and "/dev" under the root with `AssertCharDevice`, whatever the options say.
std::shared_ptr<const Locator> NewCharDeviceLocator(LocatorOptions options = {});

}  // namespace vxu::lookup
