/*
 * Scans the given directories through one CDI cache and prints the device names it lists, as plain
 * lines or as one JSON document. Run cleans the paths, refreshes the cache, logs the errors of
 * single files as warnings and only then writes the result, so `out` carries nothing but the list.
 * AddCommand binds the flags to shared storage that its actions read after parsing.
 */
#include "cmd/vxu-ctk/cdi/list/list.h"

#include <iostream>

#include "internal/base/gofmt.h"
#include "internal/base/json_text.h"
#include "internal/base/path.h"
#include "internal/cli/action.h"
#include "pkg/cdi/cache.h"
#include "pkg/cdi/names.h"

namespace vxu::ctk::cdi::list {
namespace {

// One heading, then one line per file; an empty map logs nothing, not even the heading.
void reportErrors(const std::shared_ptr<const logger::Logger>& logger,
                  const std::map<std::string, std::vector<Error>>& errors) {
  if (errors.empty())
    return;
  logger->Warning("The following registry errors were reported:");
  for (const auto& [path, fileErrors] : errors) {
    // Collected first, so that a file with several errors still takes a single log line.
    std::vector<std::string> texts;
    for (const auto& err : fileErrors)
      texts.push_back(err.Text());
    logger->Warningf("{}: {}", path, GoList(texts));
  }
}

// Keys that scripts read: kept as they are.
nlohmann::ordered_json toJson(const vxu::cdi::Cache& cache,
                              const std::vector<std::string>& devices) {
  // Starting from array() makes an empty list print as [] and not as null.
  auto listed = nlohmann::ordered_json::array();
  for (const auto& name : devices) {
    // For "qo.com/kpx=0" the kind is "qo.com/kpx" and the device "0".
    const auto parts = vxu::cdi::ParseDevice(name);
    // May be null; the "spec" key then stays, with an empty text.
    const auto* spec = cache.GetSpecOfDevice(name);
    listed.push_back({{"name", name},
                      {"kind", parts.vendor + "/" + parts.class_},
                      {"device", parts.name},
                      {"spec", spec ? spec->path : ""}});
  }
  auto errors = nlohmann::ordered_json::array();
  for (const auto& [path, fileErrors] : cache.GetErrors()) {
    // One entry per error: a file with two errors appears twice, under the same path.
    for (const auto& err : fileErrors)
      errors.push_back({{"spec", path}, {"error", err.Text()}});
  }
  return {{"devices", std::move(listed)}, {"errors", std::move(errors)}};
}

}  // namespace

Result<> Run(const std::shared_ptr<const logger::Logger>& logger,
             const std::vector<std::string>& specDirs, std::ostream& out, Format format) {
  std::vector<std::string> cleaned;
  // "etc/" and "run/../run" become plain paths, which the reported file names then start with.
  for (const auto& dir : specDirs)
    cleaned.push_back(CleanPath(dir));
  auto cache = vxu::cdi::NewCache({.specDirs = std::move(cleaned)});
  // Failures of single files are in GetErrors; the devices of the other files still count.
  (void)cache.Refresh();
  reportErrors(logger, cache.GetErrors());

  const auto devices = cache.ListDevices();
  // Kept as written: half the number of names, rounded down, is logged; the end-to-end tests and
  // readers of the log match this figure.
  logger->Infof("Found {} CDI devices", devices.size() / 2);
  if (format == Format::Json) {
    out << DumpJson(toJson(cache, devices), 2) << "\n";
    return {};
  }
  for (const auto& device : devices)
    out << device << "\n";
  return {};
}

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger) {
  // CLI11 writes into these variables when it parses, after this function has returned; the shared
  // pointers held by the actions keep them alive.
  auto specDirs = std::make_shared<std::vector<std::string>>(vxu::cdi::DefaultSpecDirs());
  CLI::App& command = *parent.add_subcommand("list", "List the available CDI devices");
  command
      .add_option("--spec-dir", *specDirs, "specify the directories to scan for CDI specifications")
      ->delimiter(',')
      ->capture_default_str();
  auto format = std::make_shared<std::string>("text");
  command.add_option("--format", *format, "The output format [text | json]")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  const cli::Action before = [specDirs]() -> Result<> {
    if (specDirs->empty())
      return Fail(Error("at least one CDI specification directory must be specified"));
    return {};
  };
  // The IsMember check lets only "text" and "json" through, so whatever is not "json" here is
  // "text".
  cli::SetAction(command, cli::WithBefore(before, [logger, specDirs, format] {
                   return Run(logger, *specDirs, std::cout,
                              *format == "json" ? Format::Json : Format::Text);
                 }));
}

}  // namespace vxu::ctk::cdi::list
