#include "cmd/vxu-cdi-hook/chmod/chmod.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "cmd/vxu-cdi-hook/container/container.h"
#include "internal/base/gofmt.h"
#include "internal/base/strings.h"
#include "internal/cli/action.h"
#include "internal/lookup/path.h"
#include "internal/securejoin/securejoin.h"

namespace vxu::cdihook::chmod {
namespace {

constexpr std::uint32_t kPermissionBits = 0777;

Result<std::uint32_t> validate(const Options& options) {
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

// The paths under the root whose mode differs from `mode`; those that cannot be examined are left
// out. Resolution inside the root means the result holds no symbolic link.
std::vector<std::string> pathsToChange(const std::string& root,
                                       const std::vector<std::string>& paths, std::uint32_t mode,
                                       const logger::Interface& logger) {
  std::vector<std::string> kept;
  for (const auto& path : paths) {
    auto resolved = securejoin::SecureJoinVFS(root, path);
    if (!resolved) {
      logger.Debugf("Skipping path {}: {}", Quote(lookup::JoinPath({root, path})),
                    resolved.error());
      continue;
    }
    struct stat status {};
    if (::stat(resolved->c_str(), &status) != 0) {
      logger.Debugf("Skipping path {}: {}", Quote(*resolved),
                    securejoin::SystemError("stat", *resolved, errno));
      continue;
    }
    // A requested set-user-ID, set-group-ID or sticky digit is never applied, so such a request
    // never counts as done.
    if (mode <= kPermissionBits && (status.st_mode & 07777) == mode) {
      logger.Debugf("Skipping path {}: already desired mode", Quote(*resolved));
      continue;
    }
    kept.push_back(*std::move(resolved));
  }
  return kept;
}

// Changes the mode without following a final symbolic link, so that nothing outside the root can
// be reached even if the entry was replaced by a link since it was resolved.
Result<> changeMode(const std::string& path, std::uint32_t mode, const logger::Interface& logger) {
  if (::fchmodat(AT_FDCWD, path.c_str(), mode & kPermissionBits, AT_SYMLINK_NOFOLLOW) == 0) {
    return {};
  }
  const int err = errno;
  const Error failure = securejoin::SystemError("chmod", path, err);
  if (err == EPERM || err == EACCES) {
    logger.Debugf("Ignoring permission error with chmod: {}", failure);
    return {};
  }
  return Fail(failure);
}

}  // namespace

Result<std::uint32_t> ParseOctalMode(std::string_view text) {
  const auto failure = [&](std::string_view reason) {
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

Result<> Run(const Options& options, const logger::Interface& logger) {
  auto mode = validate(options);
  if (!mode)
    return Fail(mode.error());
  auto root = container::GetContainerRoot(options.ContainerSpec);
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

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Interface> logger) {
  CLI::App& command = *parent.add_subcommand(
      "chmod",
      "Set the permissions of folders in the container by running chmod. The container root is "
      "prefixed to the specified paths.");
  auto options = std::make_shared<Options>();
  // Repeatable: one value per occurrence, as the generated hook command lines give them.
  command.add_option("--path", options->Paths, "Specify a path to apply the specified mode to")
      ->allow_extra_args(false);
  command.add_option("--mode", options->ModeText, "Specify the file mode");
  container::AddContainerSpecOption(command, options->ContainerSpec);
  cli::SetAction(command, [options, logger] { return Run(*options, *logger); });
}

}  // namespace vxu::cdihook::chmod
