// The package manager's view of the engine client that the wrapper replaces: whether a package
// ships the client, and diverting it, so that the package's upgrades install their client under
// the kept name instead of over the wrapper.
#pragma once

#include <memory>
#include <string>

#include "internal/base/error.h"
#include "internal/logger/logger.h"

namespace vxu::ctk::rootless {

class Packages {
 public:
  virtual ~Packages() = default;

  // Whether an installed package ships `path`.
  virtual bool Owns(const std::string& path) const = 0;
  // Where the package manager installs the file `path`: `path` itself when it is not diverted.
  virtual Result<std::string> TrueName(const std::string& path) const = 0;
  // Diverts `path` to `to` for every package; with `moveFile` the file at `path` is moved there.
  virtual Result<> Divert(const std::string& path, const std::string& to, bool moveFile) = 0;
  // Removes that diversion, moving the file at `to` back to `path`, which must not exist.
  virtual Result<> Undivert(const std::string& path, const std::string& to) = 0;
};

// dpkg's database, through dpkg-query and dpkg-divert found through PATH; a host without them
// has no packages.
std::unique_ptr<Packages> NewDpkg(std::shared_ptr<const logger::Logger> logger);

}  // namespace vxu::ctk::rootless
