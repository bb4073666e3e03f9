// vxu-ctk: the administrator's tool.
#include "cmd/vxu-ctk/commands.h"
#include "internal/cli/program.h"

int main(int argc, char** argv) {
  // The program is built inside the guarded callback too, and the commands are added before Run,
  // which needs them to interpret the arguments.
  return vxu::cli::GuardMain("vxu-ctk", [&] {
    vxu::cli::Program program({
        .name = "Q-7100 ZMR Container Toolkit CLI",
        .usage = "Tools to configure the Q-7100 Container Toolkit",
        .debugEnvironment = "ZMR_CTK_DEBUG",
        .quietEnvironment = "ZMR_CTK_QUIET",
    });
    vxu::ctk::AddCommands(program);
    return program.Run(argc, argv);
  });
}
