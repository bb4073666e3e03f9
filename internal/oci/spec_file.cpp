#include "internal/oci/spec_file.h"

#include <sstream>

#include "internal/base/atomic_file.h"
#include "internal/lookup/path.h"
#include "internal/oci/args.h"
#include "internal/oci/open_file.h"

namespace vxu::oci {

Result<std::shared_ptr<Specification>> fileSpec::Load() {
  auto in = openForReading(path_);
  if (!in)
    return Fail(Errorf("error opening OCI specification file: {}", in.error()));
  auto spec = LoadFrom(*in);
  if (!spec)
    return Fail(Errorf("error loading OCI specification from file: {}", spec.error()));
  spec_ = std::make_shared<Specification>(std::move(*spec));
  return spec_;
}

Result<> fileSpec::Flush() {
  if (!spec_)
    return Fail(Errorf("no OCI specification loaded"));
  std::ostringstream text;
  if (auto encoded = flushTo(spec_.get(), text); !encoded)
    return encoded;
  if (auto written = WriteFileAtomic(path_, text.str(), 0666); !written) {
    return Fail(Errorf("error writing OCI specification file: {}", written.error()));
  }
  return {};
}

std::shared_ptr<Spec> NewFileSpec(std::string path) {
  return std::make_shared<fileSpec>(std::move(path));
}

std::string GetSpecFilePath(const std::string& bundleDir) {
  return lookup::JoinPath({bundleDir, "config.json"});
}

Result<std::shared_ptr<Spec>> NewSpec(const std::shared_ptr<const logger::Interface>& logger,
                                      const std::vector<std::string>& args) {
  const auto bundleDir = GetBundleDir(args);
  if (!bundleDir)
    return Fail(Errorf("error getting bundle directory: {}", bundleDir.error()));
  logger->Debugf("Using bundle directory: {}", *bundleDir);
  std::string path = GetSpecFilePath(*bundleDir);
  logger->Infof("Using OCI specification file path: {}", path);
  return NewFileSpec(std::move(path));
}

}  // namespace vxu::oci
