// Building a CDI specification from device entries and common edits (or taking an existing one),
// normalising it, and writing it to a file or a stream. This is the only writer of CDI files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/config/config.h"
#include "pkg/cdi/spec.h"
#include "pkg/q7100cdi/transform/merged_device.h"

namespace vxu::q7100cdi::spec {

struct Options {
  // An existing specification, taken as it stands: neither simplified nor lowered in version, its
  // kind kept (vendor and class below do not apply). Without one the specification is built from
  // the device entries and the edits at version "0.8.0", lowered when it is saved.
  std::optional<cdi::Spec> rawSpec;
  std::vector<cdi::Device> deviceSpecs;
  cdi::ContainerEdits edits;
  std::string vendor{config::VendorDomain};
  std::string class_ = "kpx";
  // "json", or anything else for YAML: the extension added by Save when a name has none.
  std::string format = "yaml";
  // Adds the merged device (after the normalisation) when present.
  std::optional<transform::MergedDeviceOptions> mergedDevice;
  mode_t permissions = 0644;
};

class Spec {
 public:
  // The specification, for reading and for changes in place.
  cdi::Spec& Raw() { return raw_; }
  const cdi::Spec& Raw() const { return raw_; }
  // Writes the specification to `path` (".yaml" or ".json" added when the name has neither) and
  // gives the file the permission bits of the options. The common edits lose their group IDs.
  Result<> Save(const std::string& path);
  // The file that Save(path) writes.
  Result<std::string> FileFor(const std::string& path) const;
  // Writes the specification, encoded as it would be saved, to `out`; the number of bytes written.
  Result<size_t> WriteTo(std::ostream& out);

 private:
  friend Result<Spec> New(Options options);
  Spec(cdi::Spec raw, std::string format, mode_t permissions, bool lowerVersionOnSave)
      : raw_(std::move(raw)),
        format_(std::move(format)),
        permissions_(permissions),
        lowerVersionOnSave_(lowerVersionOnSave) {}

  cdi::Spec raw_;
  std::string format_;
  mode_t permissions_;
  // Set the version to the lowest that can express the content before writing.
  bool lowerVersionOnSave_;
};

Result<Spec> New(Options options = {});

// `path` with ".yaml" or ".json" (by `format`) appended unless it ends in one of them; a bare file
// name is placed in the current working directory.
Result<std::string> NormalizePath(const std::string& path, const std::string& format);

}  // namespace vxu::q7100cdi::spec
