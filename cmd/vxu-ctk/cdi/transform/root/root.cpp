/*
 * Reads one CDI specification, rewrites its paths from one root to another and writes it out
 * again. Run loads the text into a specification object, lets the transformer change that object
 * in place, then saves it to a file or streams it. AddCommand ties the flags to a shared Options
 * and puts the flag check ahead of Run.
 */
#include "cmd/vxu-ctk/cdi/transform/root/root.h"

#include <iostream>

#include "internal/base/read_file.h"
#include "internal/cli/action.h"
#include "pkg/cdi/codec.h"
#include "pkg/q7100cdi/spec/spec.h"
#include "pkg/q7100cdi/transform/root/root.h"

namespace vxu::ctk::cdi::transform::root {
namespace {

namespace rooted = q7100cdi::transform::root;

// Only the exact text "-" selects the stream; a file of that name can still be reached as "./-".
Result<std::string> readContents(const std::string& input, std::istream& in) {
  if (input == "-")
    return ReadStreamBounded(in, "standard input");
  return ReadRegularFile(input);
}

// The specification as it stands: neither simplified nor merged, its version, vendor and class
// kept.
Result<q7100cdi::spec::Spec> load(const Options& opts, std::istream& in) {
  const auto contents = readContents(opts.input, in);
  if (!contents)
    return Fail(Errorf("failed to read spec contents: {}", contents.error()));
  auto raw = vxu::cdi::ParseSpec(*contents);
  if (!raw)
    return Fail(Errorf("failed to parse CDI spec: {}", raw.error()));
  // The output format is fixed to YAML here, whatever form the input had.
  return q7100cdi::spec::New({.rawSpec = std::move(*raw), .format = "yaml"});
}

}  // namespace

// The comparison is case-sensitive: "Host" is refused. Run does not repeat this check, so its
// callers have to make it first.
Result<> ValidateFlags(const Options& opts) {
  if (opts.relativeTo != "host" && opts.relativeTo != "container")
    return Fail(Errorf("invalid --relative-to value: {}", opts.relativeTo));
  return {};
}

Result<> Run(const Options& opts, std::istream& in, std::ostream& out) {
  // The input is read whole and parsed before any output is touched, so a failure here leaves an
  // existing output file as it was.
  auto loaded = load(opts, in);
  if (!loaded)
    return Fail(Wrapf("failed to load CDI specification: {}", loaded.error()));
  const auto transformer =
      rooted::New({.root = opts.from, .targetRoot = opts.to, .relativeTo = opts.relativeTo});
  // Transform works through the pointer that Raw() gives, on the specification held by `loaded`;
  // Save and WriteTo below therefore write the changed paths.
  if (auto done = transformer->Transform(&loaded->Raw()); !done)
    return Fail(Wrapf("failed to transform CDI specification: {}", done.error()));
  // With a file named, nothing goes to `out`.
  if (!opts.output.empty())
    return loaded->Save(opts.output);
  if (auto written = loaded->WriteTo(out); !written)
    return Fail(Errorf("failed to write CDI spec to STDOUT: {}", written.error()));
  return {};
}

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger>) {
  // Shared with both actions, since CLI11 fills it in only when the command line is parsed.
  auto opts = std::make_shared<Options>();
  CLI::App& command =
      *parent.add_subcommand("root", "Apply a root transform to a CDI specification");
  // Kept as written: the lower-case usages of --from, --relative-to and --to are the documented
  // help texts.
  command.add_option("--from", opts->from, "specify the root to be transformed");
  command
      .add_option("--input", opts->input,
                  "Specify the file to read the CDI specification from. If this is '-' the "
                  "specification is read from STDIN")
      ->capture_default_str();
  command.add_option("--output", opts->output,
                     "Specify the file to output the generated CDI specification to. If this is '' "
                     "the specification is output to STDOUT");
  command
      .add_option("--relative-to", opts->relativeTo,
                  "specify whether the transform is relative to the host or to the container. One "
                  "of [ host | container ]")
      ->capture_default_str();
  command.add_option("--to", opts->to,
                     "specify the replacement root. If this is the same as the from root, the "
                     "transform is a no-op.");
  // Runs ahead of the action, so a wrong --relative-to is reported without waiting for standard
  // input.
  const cli::Action before = [opts] { return ValidateFlags(*opts); };
  cli::SetAction(command,
                 cli::WithBefore(before, [opts] { return Run(*opts, std::cin, std::cout); }));
}

}  // namespace vxu::ctk::cdi::transform::root
