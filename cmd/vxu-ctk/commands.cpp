#include "cmd/vxu-ctk/commands.h"

#include "cmd/vxu-ctk/cdi/cdi.h"
#include "cmd/vxu-ctk/config/config.h"
#include "cmd/vxu-ctk/hook/hook.h"
#include "cmd/vxu-ctk/info/info.h"
#include "cmd/vxu-ctk/rootless/rootless.h"
#include "cmd/vxu-ctk/runtime/runtime.h"
#include "cmd/vxu-ctk/vxu-tracker/vxu_tracker.h"

namespace vxu::ctk {

void AddCommands(CLI::App& app, const std::shared_ptr<const logger::Logger>& logger) {
  rootless::AddCommand(app, logger);
  vxu_tracker::AddCommand(app, logger);
  runtime::AddCommand(app, logger);
  config::AddCommand(app, logger);
  hook::AddCommand(app, logger);
  cdi::AddCommand(app, logger);
  info::AddCommand(app, logger);
}

}  // namespace vxu::ctk
