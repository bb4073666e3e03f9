#include "pkg/q7100cdi/folder_permissions.h"

#include <algorithm>
#include <set>

#include "internal/base/path.h"
#include "internal/discover/hooks.h"

namespace vxu::q7100cdi {

Result<std::vector<discover::Hook>> DeviceFolderPermissions::Hooks() const {
  const auto folders = getDeviceSubfolders();
  if (!folders)
    return Fail(Errorf("failed to get device subfolders: {}", folders.error()));
  if (folders->empty())
    return std::vector<discover::Hook>{};

  discover::Hook hook{"createContainer", zmrCDIHookPath_,
                      discover::CdiHook{zmrCDIHookPath_}.RequiredArgs("chmod")};
  hook.Args.insert(hook.Args.end(), {"--mode", "755"});
  for (const auto& folder : *folders)
    hook.Args.insert(hook.Args.end(), {"--path", folder});
  return std::vector<discover::Hook>{std::move(hook)};
}

Result<std::vector<std::string>> DeviceFolderPermissions::getDeviceSubfolders() const {
  static const std::set<std::string> foldersOfInterest{"/dev/dri"};
  const auto devices = devices_->Devices();
  if (!devices)
    return Fail(Errorf("failed to get devices: {}", devices.error()));
  std::vector<std::string> folders;
  for (const auto& device : *devices) {
    // Only the immediate parent counts: /dev/dri/card0 gives /dev/dri, while /dev/dri/by-path/x
    // gives /dev/dri/by-path and is passed over.
    const std::string folder = DirPath(device.Path);
    if (foldersOfInterest.contains(folder) && std::ranges::find(folders, folder) == folders.end())
      folders.push_back(folder);
    // The list holds distinct members of the set, so equal sizes mean that every folder has been
    // found.
    if (folders.size() == foldersOfInterest.size())
      break;
  }
  return folders;
}

}  // namespace vxu::q7100cdi
