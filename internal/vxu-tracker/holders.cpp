#include "internal/vxu-tracker/holders.h"

#include <chrono>

#include "internal/base/child_process.h"

namespace vxu::vxutracker {
namespace {

// What runtimes say of a container they have no state of: "container does not exist" (runc),
// or the missing state file itself (crun, and any runtime whose root went with a reboot).
bool saysItDoesNotExist(const std::string& text) {
  return text.find("does not exist") != std::string::npos ||
         text.find("No such file or directory") != std::string::npos;
}

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace

HolderPresence AskRuntime(const ContainerRuntime& runtime, const std::string& containerId) {
  ChildCommand command{.args = {runtime.Runtime}, .deadline = std::chrono::seconds(5)};
  if (!runtime.Root.empty())
    command.args.insert(command.args.end(), {"--root", runtime.Root});
  command.args.insert(command.args.end(), {"state", containerId});
  const auto ran = RunChild(command);
  if (ran)
    return {.state = HolderState::Exists};
  if (saysItDoesNotExist(command.Stderr) || saysItDoesNotExist(command.Stdout))
    return {.state = HolderState::Gone};
  std::string reason = runtime.Runtime + " state: " + ran.error().Text();
  if (const std::string said = firstLine(command.Stderr); !said.empty())
    reason += ": " + said;
  return {.state = HolderState::Unknown, .reason = reason};
}

}  // namespace vxu::vxutracker
