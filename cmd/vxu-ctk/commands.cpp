#include "cmd/vxu-ctk/commands.h"

#include "cmd/vxu-ctk/cdi/cdi.h"
#include "cmd/vxu-ctk/config/config.h"
#include "cmd/vxu-ctk/hook/hook.h"
#include "cmd/vxu-ctk/info/info.h"
#include "cmd/vxu-ctk/rootless/rootless.h"
#include "cmd/vxu-ctk/runtime/runtime.h"
#include "cmd/vxu-ctk/vxu-tracker/vxu_tracker.h"

namespace vxu::ctk {

void AddCommands(cli::Program& program) {
  program.AddCommand("rootless", rootless::AddCommand);
  program.AddCommand("vxu-tracker", vxu_tracker::AddCommand);
  program.AddCommand("runtime", runtime::AddCommand);
  program.AddCommand("config", config::AddCommand);
  program.AddCommand("hook", hook::AddCommand);
  program.AddCommand("cdi", cdi::AddCommand);
  program.AddCommand("info", info::AddCommand);
}

}  // namespace vxu::ctk
