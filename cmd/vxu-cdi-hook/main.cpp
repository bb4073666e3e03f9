// vxu-cdi-hook: the hooks that a low-level runtime runs while it creates a container.
#include "internal/cdihook/commands.h"
#include "internal/cli/program.h"

int main(int argc, char** argv) {
  return vxu::cli::GuardMain("vxu-cdi-hook", [&] {
    vxu::cli::Program program({
        .name = "Q-7100 ZMR CDI Hook",
        .usage = "Command to structure files for usage inside a container, called as hooks from a "
                 "container runtime, defined in a CDI yaml file",
        .debugEnvironment = "ZMR_CDI_DEBUG",
        .quietEnvironment = "ZMR_CDI_QUIET",
    });
    vxu::cli::Reach all;
    vxu::cdihook::AddCommands(program.App(), program.Logger(), all);
    return program.Run(argc, argv);
  });
}
