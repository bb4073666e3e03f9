/*
 * Diagnoses the CDI specification directories and reports the findings as a list of checks.
 * CdiChecks reads each directory separately into a DirectoryView, and the checks work on these
 * views, kept in the order of the configured directories. kindFiles narrows them to the files that
 * provide devices of the generated kind; the presence check and the comparison with freshly
 * generated text both use that list. The validity and duplicate checks look at the views whatever
 * the kind.
 */
#include "cmd/vxu-ctk/info/cdi_checks.h"

#include <fmt/format.h>

#include <map>
#include <set>

#include "internal/base/path.h"
#include "internal/base/read_file.h"
#include "pkg/cdi/cache.h"
#include "pkg/cdi/names.h"

namespace vxu::ctk::info {
namespace {

// The file that regenerateFix ties to the refresh service; presentCheck also proposes it when no
// file of the kind exists.
constexpr std::string_view bootSpec = "/var/run/cdi/qo.yaml";

// What one directory provides, read on its own so that names given in two directories show.
struct DirectoryView {
  std::string dir;
  std::map<std::string, std::string> deviceFiles;  // qualified name -> file
  std::map<std::string, std::vector<Error>> errors;
};

// A cache over all directories would resolve a repeated name by priority and hide the losing file.
// With one directory per cache, both files stay visible to duplicatesCheck.
DirectoryView readDirectory(const std::string& dir) {
  auto cache = vxu::cdi::NewCache({.specDirs = {dir}});
  (void)cache.Refresh();  // the errors are kept per file
  DirectoryView view{.dir = dir, .errors = cache.GetErrors()};
  for (const auto& name : cache.ListDevices()) {
    const auto* spec = cache.GetSpecOfDevice(name);
    // The map outlives the cache, so the path is kept and not the spec pointer. A device without a
    // spec gets an empty path.
    view.deviceFiles.emplace(name, spec ? spec->path : "");
  }
  return view;
}

// The comparison is of plain text, so another spelling of the same path gets the generate command.
std::string regenerateFix(const std::string& file) {
  if (file == bootSpec)
    return "systemctl start vxu-cdi-refresh.service";
  return fmt::format("vxu-ctk cdi generate --output={}", file);
}

Check validCheck(const std::vector<DirectoryView>& views) {
  std::vector<std::string> problems;
  for (const auto& view : views) {
    for (const auto& [path, errors] : view.errors) {
      for (const auto& err : errors)
        problems.push_back(fmt::format("{}: {}", path, err));
    }
  }
  if (problems.empty())
    return Ok("cdi.valid", "every specification file reads without error");
  return Failed("cdi.valid", fmt::format("{}", fmt::join(problems, "; ")),
                "mend or remove the files named; a generated one is written again by "
                "systemctl start vxu-cdi-refresh.service");
}

// The files that provide devices of the generated kind, in directory order.
std::vector<std::string> kindFiles(const std::vector<DirectoryView>& views,
                                   const std::string& kind) {
  std::vector<std::string> files;
  for (const auto& view : views) {
    for (const auto& [name, file] : view.deviceFiles) {
      const auto parts = vxu::cdi::ParseDevice(name);
      // "qo.com/kpx=0" has the vendor "qo.com" and the class "kpx", which join to the kind
      // "qo.com/kpx". A file with several such devices is listed once; the linear search keeps
      // directory order, which a sorted set would lose.
      if (parts.vendor + "/" + parts.class_ == kind &&
          std::ranges::find(files, file) == files.end())
        files.push_back(file);
    }
  }
  return files;
}

Check presentCheck(const CdiSetup& setup, const std::vector<std::string>& files) {
  if (!files.empty())
    return Ok("cdi.present", fmt::format("{} devices in {}", setup.kind, fmt::join(files, " ")));
  const std::string message = fmt::format("no specification in {} names {} devices",
                                          fmt::join(setup.specDirs, " "), setup.kind);
  const std::string fix = regenerateFix(std::string(bootSpec));
  // The same finding has two severities: CDI mode cannot work without a specification, legacy mode
  // can.
  if (setup.cdiMode)
    return Failed("cdi.present", message + ", and the runtime's mode is cdi", fix);
  return Warn("cdi.present", message + " (the legacy mode does not need one)", fix);
}

// Gives one check per file and none for an empty list, so the length of the whole report varies.
std::vector<Check> currentChecks(const CdiSetup& setup, const std::vector<std::string>& files) {
  std::vector<Check> checks;
  for (const auto& file : files) {
    // Generated anew for each file, because the text is what would be written to that path. If
    // that fails, nothing can be compared, and the warning points to other checks instead of a
    // regeneration that would fail too.
    const auto want = setup.generated(file);
    if (!want) {
      checks.push_back(Warn("cdi.current",
                            fmt::format("cannot tell whether {} is current: cdi generate fails: {}",
                                        file, want.error()),
                            "see the devices and qo-smi checks"));
      continue;
    }
    const auto have = ReadRegularFile(file);
    // The comparison is exact: a change of whitespace or of a comment counts as a difference.
    if (have && *have == *want) {
      checks.push_back(Ok("cdi.current", fmt::format("{} is what cdi generate writes now", file)));
    } else {
      checks.push_back(
          Warn("cdi.current",
               fmt::format("{} differs from what cdi generate writes now (the devices, "
                           "the driver or the toolkit changed since)",
                           file),
               regenerateFix(file)));
    }
  }
  return checks;
}

Check duplicatesCheck(const std::vector<DirectoryView>& views) {
  // The views are visited from lowest to highest priority, so each list of files ends with the one
  // that takes effect. The choice of files to remove below depends on this.
  std::map<std::string, std::vector<std::string>> filesOfName;
  for (const auto& view : views) {
    for (const auto& [name, file] : view.deviceFiles)
      filesOfName[name].push_back(file);
  }
  std::vector<std::string> twice;
  // A set, because a file that repeats several devices would otherwise be named once for each of
  // them.
  std::set<std::string> extraFiles;
  for (const auto& [name, files] : filesOfName) {
    if (files.size() < 2)
      continue;
    twice.push_back(fmt::format("{} ({})", name, fmt::join(files, ", ")));
    // The files of lower priority are the ones to drop: the last directory wins.
    extraFiles.insert(files.begin(), files.end() - 1);
  }
  if (twice.empty())
    return Ok("cdi.duplicates", "no device is named in two directories");
  return Failed(
      "cdi.duplicates", fmt::format("devices named in two directories: {}", fmt::join(twice, "; ")),
      fmt::format("keep one specification of the devices: remove {}", fmt::join(extraFiles, " ")));
}

}  // namespace

std::vector<Check> CdiChecks(const CdiSetup& setup) {
  std::vector<DirectoryView> views;
  // The order of `specDirs` must be kept, as it carries the priority.
  for (const auto& dir : setup.specDirs)
    views.push_back(readDirectory(CleanPath(dir)));
  const auto files = kindFiles(views, setup.kind);
  std::vector<Check> checks{validCheck(views), presentCheck(setup, files)};
  for (auto& check : currentChecks(setup, files))
    checks.push_back(std::move(check));
  checks.push_back(duplicatesCheck(views));
  return checks;
}

}  // namespace vxu::ctk::info
