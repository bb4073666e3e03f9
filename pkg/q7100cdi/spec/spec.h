// Building a CDI specification from device entries and common edits (or taking an existing one),
// normalising it, and writing it to a file or a stream. This is the only writer of CDI files.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "pkg/cdi/spec.h"
#include "pkg/q7100cdi/transform/merged_device.h"
#include "pkg/q7100cdi/transform/transformer.h"

namespace vxu::q7100cdi::spec {

class Interface {
 public:
  virtual ~Interface() = default;
  // The specification, for reading and for changes in place.
  virtual cdi::Spec& Raw() = 0;
  // Writes the specification to `path` (".yaml" or ".json" added when the name has neither).
  virtual Result<> Save(const std::string& path) = 0;
  // Writes the specification, encoded as it would be saved, to `out`; the number of bytes written.
  virtual Result<size_t> WriteTo(std::ostream& out) = 0;
};

struct builder {
  std::optional<cdi::Spec> raw;
  std::string version;
  std::string vendor;
  std::string class_;
  std::vector<cdi::Device> deviceSpecs;
  cdi::ContainerEdits edits;
  std::string format;
  std::vector<transform::MergedDeviceOption> mergedDeviceOptions;
  bool noSimplify = false;
  mode_t permissions = 0;
  transform::TransformerPtr transformOnSave;
};

using Option = std::function<void(builder&)>;
Option WithDeviceSpecs(std::vector<cdi::Device> devices);
Option WithEdits(cdi::ContainerEdits edits);
Option WithVendor(std::string vendor);
Option WithClass(std::string class_);
Option WithFormat(std::string format);
Option WithMergedDeviceOptions(std::vector<transform::MergedDeviceOption> options);
Option WithPermissions(mode_t permissions);
Option WithRawSpec(cdi::Spec raw);

Result<std::unique_ptr<Interface>> New(const std::vector<Option>& opts = {});

// Lowers `cdiVersion` to the lowest version that can express the content.
class setMinimumRequiredVersion : public transform::Transformer {
 public:
  Result<> Transform(cdi::Spec* spec) const override;
};

// `path` with ".yaml" or ".json" (by `format`) appended unless it ends in one of them; a bare file
// name is placed in the current working directory.
Result<std::string> normalizePath(const std::string& path, const std::string& format);

}  // namespace vxu::q7100cdi::spec
