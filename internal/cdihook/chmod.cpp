#include "internal/cdihook/chmod.h"

#include <sys/stat.h>

#include <cerrno>

#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/base/strings.h"
#include "internal/base/system_error.h"
#include "internal/base/unique_fd.h"
#include "internal/cdihook/container.h"
#include "internal/cli/action.h"
#include "internal/securejoin/in_root.h"

namespace vxu::cdihook {
namespace {

constexpr std::uint32_t permissionBits = 0777;

Result<std::uint32_t> validate(const ChmodOptions& options) {
  if (TrimSpace(options.ModeText).empty()) {
    return Fail(Error("a non-empty mode must be specified"));
  }
  auto mode = ParseOctalMode(options.ModeText);
  if (!mode)
    return Fail(Errorf("failed to parse mode as octal: {}", mode.error()));
  for (const auto& path : options.Paths) {
    if (TrimSpace(path).empty())
      return Fail(Error("paths must not be empty"));
  }
  return mode;
}

// A path of the request, opened inside the container root.
struct OpenedPath {
  std::string shown;
  UniqueFd fd;
};

// The paths under the root whose mode differs from `mode`; those that cannot be examined are left
// out. They are held as descriptors resolved inside the root, so that the change reaches what was
// examined even if the tree is changed in between.
std::vector<OpenedPath> pathsToChange(const std::string& rootPath,
                                      const std::vector<std::string>& paths, std::uint32_t mode,
                                      const logger::Logger& logger) {
  const auto root = securejoin::Root::Open(rootPath);
  std::vector<OpenedPath> kept;
  for (const auto& path : paths) {
    const std::string shown = JoinPath({rootPath, path});
    auto resolved = root ? root->Resolve(path) : Result<UniqueFd>(Fail(root.error()));
    if (!resolved) {
      logger.Debugf("Skipping path {}: {}", Quote(shown), resolved.error());
      continue;
    }
    struct stat status {};
    if (::fstat(resolved->Get(), &status) != 0) {
      logger.Debugf("Skipping path {}: {}", Quote(shown), SystemError("stat", shown, errno));
      continue;
    }
    // A requested set-user-ID, set-group-ID or sticky digit is never applied, so such a request
    // never counts as done.
    if (mode <= permissionBits && (status.st_mode & 07777) == mode) {
      logger.Debugf("Skipping path {}: already desired mode", Quote(shown));
      continue;
    }
    kept.push_back({shown, *std::move(resolved)});
  }
  return kept;
}

Result<> changeMode(const OpenedPath& path, std::uint32_t mode, const logger::Logger& logger) {
  auto changed = securejoin::ChangeMode(path.fd.Get(), mode & permissionBits, path.shown);
  if (!changed && IsPermission(changed.error())) {
    logger.Debugf("Ignoring permission error with chmod: {}", changed.error());
    return {};
  }
  return changed;
}

}  // namespace

Result<std::uint32_t> ParseOctalMode(std::string_view text) {
  const auto failure = [&](std::string_view reason) {
    // Kept as written (Go's number parser's text): callers match the hook's error output.
    return Fail(Errorf("strconv.ParseUint: parsing {}: {}", Quote(text), reason));
  };
  if (text.empty())
    return failure("invalid syntax");
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '7')
      return failure("invalid syntax");
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX)
      return failure("value out of range");
  }
  return static_cast<std::uint32_t>(value);
}

Result<> RunChmod(const ChmodOptions& options, const logger::Logger& logger) {
  auto mode = validate(options);
  if (!mode)
    return Fail(mode.error());
  auto root = GetContainerRoot(options.ContainerSpec);
  if (!root)
    return Fail(root.error());
  if (root->empty())
    return Fail(Error("empty container root detected"));

  const auto paths = pathsToChange(*root, options.Paths, *mode, logger);
  if (paths.empty()) {
    logger.Debugf("No paths specified; exiting");
    return {};
  }
  std::vector<Error> failures;
  for (const auto& path : paths) {
    if (auto changed = changeMode(path, *mode, logger); !changed)
      failures.push_back(changed.error());
  }
  if (auto joined = Error::Join(std::move(failures)))
    return Fail(*joined);
  return {};
}

void AddChmodCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger) {
  CLI::App& command = *parent.add_subcommand(
      chmodCommand,
      // Kept as written (no chmod program runs): the man page shows this text.
      "Set the permissions of folders in the container by running chmod. The container root is "
      "prefixed to the specified paths.");
  auto options = std::make_shared<ChmodOptions>();
  // Repeatable: one value per occurrence, as the generated hook command lines give them.
  command.add_option("--path", options->Paths, "Specify a path to apply the specified mode to")
      ->allow_extra_args(false);
  command.add_option("--mode", options->ModeText, "Specify the file mode");
  AddContainerSpecOption(command, options->ContainerSpec);
  cli::SetAction(command, [options, logger] { return RunChmod(*options, *logger); });
}

}  // namespace vxu::cdihook
