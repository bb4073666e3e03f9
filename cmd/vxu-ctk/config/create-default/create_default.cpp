/*
 * Builds a configuration without naming a source file, which yields the defaults, and writes it to
 * standard output or to the --output file. The flags live in a shared `Options` captured by the
 * actions, so they outlast registration. The nested wrappers fix the order: the parent's check,
 * then the validation of the output options, then `run`.
 */
#include "cmd/vxu-ctk/config/create-default/create_default.h"

#include "cmd/vxu-ctk/config/flags/options.h"
#include "internal/config/toml.h"

namespace vxu::ctk::config::createdefault {
namespace {

Result<> run(const flags::Options& opts) {
  auto tree = vxu::config::New();
  if (!tree)
    return Fail(Errorf("unable to load or create config: {}", tree.error()));
  return opts.Write(*tree, "failed to write output");
}

}  // namespace

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger>, cli::Action parentBefore) {
  auto opts = std::make_shared<flags::Options>();
  CLI::App& command = *parent.add_subcommand(
      "default", "Generate the default ZMR Container Toolkit configuration file");
  command.alias("create-default");
  command.alias("generate-default");
  command.add_option("--output,-o", opts->Output,
                     "Specify the output file to write to; If not specified, the output is written "
                     "to stdout");
  const cli::Action validate = [opts] { return opts->Validate(); };
  // The inner wrapper joins the two checks into one action, and the outer one places that action
  // ahead of `run`.
  cli::SetAction(command, cli::WithBefore(cli::WithBefore(parentBefore, validate),
                                          [opts] { return run(*opts); }));
}

}  // namespace vxu::ctk::config::createdefault
