// Whether a container that holds devices still exists, as the low-level runtime that created it
// says: for releasing the devices of containers that went without their poststop hook (an
// engine killed, a host that lost power).
#pragma once

#include <string>

#include "internal/vxu-tracker/state.h"

namespace vxu::vxutracker {

enum class HolderState { Exists, Gone, Unknown };

struct HolderPresence {
  HolderState state = HolderState::Unknown;
  std::string reason;  // why it is unknown
};

// Runs "<runtime> [--root <root>] state <id>": the container exists when that succeeds, is gone
// when the runtime says it does not exist, and is unknown on any other failure (a runtime that
// is not there any more, one that does not answer within seconds).
HolderPresence AskRuntime(const ContainerRuntime& runtime, const std::string& containerId);

}  // namespace vxu::vxutracker
