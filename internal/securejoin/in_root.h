// A directory tree that outside input controls (a container's root file system), held open as a
// descriptor that stands for its "/". Paths are resolved inside it by the kernel (openat2 with
// RESOLVE_IN_ROOT) or, where the kernel lacks that, by a walk of O_PATH|O_NOFOLLOW descriptors;
// either way symbolic links and ".." never lead out of it. What comes back are descriptors, and
// every change is made through them, so a directory swapped for a link after it was resolved
// cannot redirect the change to the host.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/unique_fd.h"

namespace vxu::securejoin {

enum class Resolution {
  // openat2 with RESOLVE_IN_ROOT, and the descriptor walk where the kernel has no openat2.
  Kernel,
  // Only the descriptor walk, what a kernel without openat2 gets.
  Walk,
};

struct RootOptions {
  Resolution resolution = Resolution::Kernel;
};

class Root {
 public:
  // Opens the directory `path`, a host path that the caller trusts.
  static Result<Root> Open(const std::string& path, RootOptions options = {});

  const std::string& Path() const { return path_; }

  // `path` placed lexically under the root, as the host would name it in a message.
  std::string Shown(std::string_view path) const;

  // An O_PATH descriptor of what `path` names inside the root; a final symbolic link is followed
  // too (inside the root), so the result is never a link.
  Result<UniqueFd> Resolve(std::string_view path) const;

  // An O_PATH descriptor of the directory `path` inside the root; it and the directories above it
  // are made with `mode` where they are missing. `path` must not contain "..".
  Result<UniqueFd> MakeDirectories(std::string_view path, mode_t mode) const;

 private:
  Root(std::string path, UniqueFd fd, RootOptions options)
      : path_(std::move(path)), fd_(std::move(fd)), options_(options) {}

  struct WalkOptions {
    bool followFinal = true;
    bool createDirectories = false;
    mode_t mode = 0;
  };
  Result<UniqueFd> walk(std::string_view path, const WalkOptions& options) const;

  std::string path_;
  UniqueFd fd_;
  RootOptions options_;
};

// The text of the symbolic link `name` of the directory `directory`; an empty `name` reads the link
// that the O_PATH descriptor `directory` itself refers to. `shown` names the link in messages.
Result<std::string> ReadLinkAt(int directory, const std::string& name, const std::string& shown);

// The names of the entries of the directory open (for reading, not O_PATH) as `directory`, "." and
// ".." left out, in lexical order so that a walk over them is repeatable. `shown` names the
// directory in messages.
Result<std::vector<std::string>> EntriesAt(int directory, const std::string& shown);

// Removes the entry `name` of the directory `directory` and, for a directory, everything below it.
// Symbolic links are removed, never followed, and a mount point is never entered: its content
// belongs to whoever mounted it. `shown` names the entry in messages.
Result<> RemoveAllAt(int directory, const std::string& name, const std::string& shown);

// Sets the mode of what the O_PATH descriptor `fd` refers to (refused for a symbolic link). `shown`
// names it in messages; a refusal for lack of rights satisfies `IsPermission`.
Result<> ChangeMode(int fd, mode_t mode, const std::string& shown);

}  // namespace vxu::securejoin
