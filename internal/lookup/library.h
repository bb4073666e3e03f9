// Finding shared libraries the way the dynamic linker would: in the usual library directories
// first, then through the host's linker cache, and always as the real files behind their links.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/ldcache/ldcache.h"
#include "internal/lookup/file.h"

namespace vxu::lookup {

// A file search whose results are the files their links finally lead to, each once.
class SymlinkLocator : public FileLocator {
 public:
  using FileLocator::FileLocator;
  Result<std::vector<std::string>> Locate(const std::string& pattern) const override;
};

// The 64-bit libraries the linker cache lists for a library name.
class LdcacheLocator : public Locator {
 public:
  LdcacheLocator(std::shared_ptr<const logger::Logger> logger,
                 std::shared_ptr<const ldcache::LDCache> cache)
      : logger_(std::move(logger)), cache_(std::move(cache)) {}

  Result<std::vector<std::string>> Locate(const std::string& name) const override;

 private:
  std::shared_ptr<const logger::Logger> logger_;
  std::shared_ptr<const ldcache::LDCache> cache_;
};

// The cache under the options' root; null (after a warning) when the cache cannot be read.
std::shared_ptr<const Locator> NewLdcacheLocator(const LocatorOptions& options);

// With search paths: only those directories, on the host itself. Without: the default library
// directories under the options' root, then the linker cache of that root.
std::shared_ptr<const Locator> NewLibraryLocator(LocatorOptions options);

}  // namespace vxu::lookup
