/*
 * Runs the child command and puts any failure in context for callers.
 */
#include "pkg/q7100smi/command.h"

namespace vxu::q7100smi {

Result<> DefaultRunCmd(ChildCommand& command) {
  if (auto ran = RunChild(command); !ran)
    return Fail(Wrapf("error running command: {}", ran.error()));
  return {};
}

}  // namespace vxu::q7100smi
