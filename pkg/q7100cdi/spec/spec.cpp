#include "pkg/q7100cdi/spec/spec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "internal/config/config.h"
#include "internal/lookup/path.h"
#include "pkg/cdi/names.h"
#include "pkg/cdi/version.h"
#include "pkg/cdi/writer.h"
#include "pkg/q7100cdi/transform/simplify.h"

namespace vxu::q7100cdi::spec {
namespace {

class spec : public Interface {
 public:
  spec(cdi::Spec raw, std::string format, mode_t permissions,
       transform::TransformerPtr transformOnSave)
      : raw_(std::move(raw)),
        format_(std::move(format)),
        permissions_(permissions),
        transformOnSave_(std::move(transformOnSave)) {}

  cdi::Spec& Raw() override { return raw_; }

  Result<> Save(const std::string& path) override {
    // Group IDs belong to the devices that need them, never to every container of the kind.
    raw_.containerEdits.additionalGids.clear();
    if (transformOnSave_) {
      if (auto done = transformOnSave_->Transform(&raw_); !done) {
        return Fail(Wrapf("error applying transform: {}", done.error()));
      }
    }
    const auto target = normalizePath(path, format_);
    if (!target)
      return Fail(Wrapf("failed to normalize path: {}", target.error()));
    const std::string file =
        lookup::JoinPath({lookup::DirPath(*target), lookup::BasePath(*target)});
    if (auto written = cdi::WriteSpecFile(raw_, file); !written) {
      return Fail(Wrapf("failed to write spec: {}", written.error()));
    }
    if (::chmod(file.c_str(), permissions_) != 0) {
      return Fail(Errorf("failed to set permissions on spec file: chmod {}: {}", file,
                         std::strerror(errno)));
    }
    return {};
  }

  Result<size_t> WriteTo(std::ostream& out) override {
    const auto name = cdi::GenerateSpecName(raw_.kind);
    if (!name)
      return Fail(name.error());
    const auto normalized = normalizePath(*name, format_);
    const std::string fileName = lookup::BasePath(normalized ? *normalized : *name);

    const char* tmpdir = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/XXXXXX" + fileName;
    const int fd = ::mkstemps(tmpl.data(), static_cast<int>(fileName.size()));
    if (fd < 0)
      return Fail(Errorf("open {}: {}", tmpl, std::strerror(errno)));
    struct Removal {
      std::string path;
      ~Removal() { ::unlink(path.c_str()); }
    } removal{tmpl};

    if (::close(fd) != 0)
      return Fail(Errorf("failed to close temporary file: {}", std::strerror(errno)));
    if (auto saved = Save(tmpl); !saved)
      return Fail(saved.error());
    std::ifstream in(tmpl, std::ios::binary);
    if (!in)
      return Fail(Errorf("failed to open temporary file: open {}: {}", tmpl, std::strerror(errno)));
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    out << text;
    if (!out)
      return Fail(Error("failed to write specification to the output"));
    return text.size();
  }

 private:
  cdi::Spec raw_;
  std::string format_;
  mode_t permissions_;
  transform::TransformerPtr transformOnSave_;
};

void newBuilderDefaults(builder& b) {
  if (b.raw) {
    b.noSimplify = true;
    const auto kind = cdi::ParseKind(b.raw->kind);
    if (b.vendor.empty())
      b.vendor = kind.vendor;
    if (b.class_.empty())
      b.class_ = kind.class_;
    if (b.version.empty())
      b.version = b.raw->cdiVersion;
  }
  if (b.version.empty()) {
    b.transformOnSave = std::make_shared<setMinimumRequiredVersion>();
    b.version = "0.8.0";
  }
  if (b.vendor.empty())
    b.vendor = config::VendorDomain;
  if (b.class_.empty())
    b.class_ = "kpx";
  if (b.format.empty())
    b.format = "yaml";
  if (b.permissions == 0)
    b.permissions = 0644;
}

Result<std::unique_ptr<Interface>> build(builder& b) {
  cdi::Spec raw = b.raw ? *b.raw
                        : cdi::Spec{.cdiVersion = b.version,
                                    .kind = b.vendor + "/" + b.class_,
                                    .devices = b.deviceSpecs,
                                    .containerEdits = b.edits};
  if (raw.cdiVersion.empty())
    raw.cdiVersion = b.version;
  if (!b.noSimplify) {
    const transform::merged simplifiers({std::make_shared<transform::dedupe>(),
                                         std::make_shared<transform::simplify>(),
                                         std::make_shared<transform::sorter>()});
    if (auto done = simplifiers.Transform(&raw); !done) {
      return Fail(Wrapf("failed to simplify spec: {}", done.error()));
    }
  }
  if (!b.mergedDeviceOptions.empty()) {
    const auto merge = transform::NewMergedDevice(b.mergedDeviceOptions);
    if (!merge)
      return Fail(Wrapf("failed to create merged device transformer: {}", merge.error()));
    if (auto done = merge.value()->Transform(&raw); !done) {
      return Fail(Wrapf("failed to merge devices: {}", done.error()));
    }
  }
  return std::unique_ptr<Interface>(
      std::make_unique<spec>(std::move(raw), b.format, b.permissions, b.transformOnSave));
}

}  // namespace

Option WithDeviceSpecs(std::vector<cdi::Device> devices) {
  return [devices = std::move(devices)](builder& b) { b.deviceSpecs = devices; };
}
Option WithEdits(cdi::ContainerEdits edits) {
  return [edits = std::move(edits)](builder& b) { b.edits = edits; };
}
Option WithVendor(std::string vendor) {
  return [vendor = std::move(vendor)](builder& b) { b.vendor = vendor; };
}
Option WithClass(std::string class_) {
  return [class_ = std::move(class_)](builder& b) { b.class_ = class_; };
}
Option WithFormat(std::string format) {
  return [format = std::move(format)](builder& b) { b.format = format; };
}
Option WithMergedDeviceOptions(std::vector<transform::MergedDeviceOption> options) {
  return [options = std::move(options)](builder& b) { b.mergedDeviceOptions = options; };
}
Option WithPermissions(mode_t permissions) {
  return [permissions](builder& b) { b.permissions = permissions; };
}
Option WithRawSpec(cdi::Spec raw) {
  return [raw = std::move(raw)](builder& b) { b.raw = raw; };
}

Result<std::unique_ptr<Interface>> New(const std::vector<Option>& opts) {
  builder b;
  for (const auto& opt : opts)
    opt(b);
  newBuilderDefaults(b);
  return build(b);
}

Result<> setMinimumRequiredVersion::Transform(cdi::Spec* spec) const {
  if (spec == nullptr)
    return {};
  spec->cdiVersion = cdi::MinimumRequiredVersion(*spec);
  return {};
}

Result<std::string> normalizePath(const std::string& path, const std::string& format) {
  std::string result = path;
  const auto lastSlash = path.rfind('/');
  const auto lastDot = path.rfind('.');
  const bool hasDot =
      lastDot != std::string::npos && (lastSlash == std::string::npos || lastDot > lastSlash);
  const std::string extension = hasDot ? path.substr(lastDot) : "";
  if (extension != ".yaml" && extension != ".json")
    result += format == "json" ? ".json" : ".yaml";
  if (lookup::DirPath(result) == ".") {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
      return Fail(Errorf("failed to get current working directory: {}", std::strerror(errno)));
    }
    result = lookup::JoinPath({cwd, result});
  }
  return result;
}

}  // namespace vxu::q7100cdi::spec
