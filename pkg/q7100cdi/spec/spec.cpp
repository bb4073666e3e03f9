#include "pkg/q7100cdi/spec/spec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "internal/base/path.h"
#include "internal/base/read_file.h"
#include "internal/base/system_error.h"
#include "internal/base/unique_fd.h"
#include "pkg/cdi/names.h"
#include "pkg/cdi/version.h"
#include "pkg/cdi/writer.h"
#include "pkg/q7100cdi/transform/simplify.h"

namespace vxu::q7100cdi::spec {
namespace {

// The version a built specification starts at, before Save lowers it.
constexpr std::string_view defaultVersion = "0.8.0";

// Removes the file when the scope ends, whatever happened to it meanwhile.
struct RemovedAtExit {
  std::string path;
  ~RemovedAtExit() { ::unlink(path.c_str()); }
};

cdi::Spec assemble(Options& options) {
  if (options.rawSpec)
    return std::move(*options.rawSpec);
  return cdi::Spec{.cdiVersion = std::string(defaultVersion),
                   .kind = options.vendor + "/" + options.class_,
                   .devices = std::move(options.deviceSpecs),
                   .containerEdits = std::move(options.edits)};
}

}  // namespace

Result<> Spec::Save(const std::string& path) {
  // Group IDs belong to the devices that need them, never to every container of the kind.
  raw_.containerEdits.additionalGids.clear();
  if (lowerVersionOnSave_)
    raw_.cdiVersion = cdi::MinimumRequiredVersion(raw_);
  const auto target = FileFor(path);
  if (!target)
    return Fail(target.error());
  const std::string& file = *target;
  if (auto written = cdi::WriteSpecFile(raw_, file); !written) {
    return Fail(Wrapf("failed to write spec: {}", written.error()));
  }
  if (::chmod(file.c_str(), permissions_) != 0) {
    return Fail(
        Errorf("failed to set permissions on spec file: {}", SystemError("chmod", file, errno)));
  }
  return {};
}

Result<std::string> Spec::FileFor(const std::string& path) const {
  const auto target = NormalizePath(path, format_);
  if (!target)
    return Fail(Wrapf("failed to normalize path: {}", target.error()));
  return JoinPath({DirPath(*target), BasePath(*target)});
}

// Saved to a temporary file of the spec's own name (so that its extension picks the encoding) and
// read back, so that the stream gets exactly what a file would.
Result<size_t> Spec::WriteTo(std::ostream& out) {
  const auto name = cdi::GenerateSpecName(raw_.kind);
  if (!name)
    return Fail(name.error());
  const auto normalized = NormalizePath(*name, format_);
  const std::string fileName = BasePath(normalized ? *normalized : *name);

  const char* tmpdir = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/XXXXXX" + fileName;
  {
    // Only the unique name is wanted: Save replaces the file, and nothing is written through
    // this descriptor.
    const UniqueFd reserved(::mkstemps(tmpl.data(), static_cast<int>(fileName.size())));
    if (!reserved.Valid())
      return Fail(SystemError("open", tmpl, errno));
  }
  const RemovedAtExit removal{tmpl};

  if (auto saved = Save(tmpl); !saved)
    return Fail(saved.error());
  const auto text = ReadRegularFile(tmpl);
  if (!text)
    return Fail(Errorf("failed to open temporary file: {}", text.error()));
  out << *text;
  if (!out)
    return Fail(Error("failed to write specification to the output"));
  return text->size();
}

Result<Spec> New(Options options) {
  // A specification read from a file keeps its version unless it has none.
  const bool lowerVersionOnSave = !options.rawSpec || options.rawSpec->cdiVersion.empty();
  const bool simplify = !options.rawSpec;
  cdi::Spec raw = assemble(options);
  if (raw.cdiVersion.empty())
    raw.cdiVersion = std::string(defaultVersion);
  if (simplify) {
    if (auto done = transform::NewNormalizer()->Transform(&raw); !done) {
      return Fail(Wrapf("failed to simplify spec: {}", done.error()));
    }
  }
  if (options.mergedDevice) {
    const auto merge = transform::NewMergedDevice(*options.mergedDevice);
    if (!merge)
      return Fail(Wrapf("failed to create merged device transformer: {}", merge.error()));
    if (auto done = merge.value()->Transform(&raw); !done) {
      return Fail(Wrapf("failed to merge devices: {}", done.error()));
    }
  }
  return Spec(std::move(raw), std::move(options.format), options.permissions, lowerVersionOnSave);
}

Result<std::string> NormalizePath(const std::string& path, const std::string& format) {
  std::string result = path;
  const auto lastSlash = path.rfind('/');
  const auto lastDot = path.rfind('.');
  const bool hasDot =
      lastDot != std::string::npos && (lastSlash == std::string::npos || lastDot > lastSlash);
  const std::string extension = hasDot ? path.substr(lastDot) : "";
  if (extension != ".yaml" && extension != ".json")
    result += format == "json" ? ".json" : ".yaml";
  if (DirPath(result) == ".") {
    std::error_code failed;
    const std::filesystem::path cwd = std::filesystem::current_path(failed);
    if (failed) {
      return Fail(Errorf("failed to get current working directory: {}", failed.message()));
    }
    result = JoinPath({cwd.string(), result});
  }
  return result;
}

}  // namespace vxu::q7100cdi::spec
