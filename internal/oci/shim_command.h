// The shim's command line, read once: the shim is started with a low-level runtime's command line
// (global options, a subcommand, its options, the container identifier) and hands it on
// unchanged, but the runtime, the modifiers and the failure path each need a few facts from it.
// They all read them here, so every part of the shim agrees on what the command is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"

namespace vxu::oci {

// The low-level runtime's logging options, which the shim's own messages follow.
struct LogOptions {
  std::string file;    // --log
  std::string format;  // --log-format
  bool debug = false;
  // --version among the options scanned for logging (not taken as the value of --log): no log
  // file is opened.
  bool version = false;

  // Debug when --debug is given; otherwise the named level, or info with the error
  // "invalid log-level '<name>'" for a name that is not a level.
  std::pair<logger::Level, std::optional<Error>> LogLevel(std::string_view name) const;
};

struct ShimCommand {
  // The whole command line, program name first, as it is handed on.
  std::vector<std::string> args;
  // The first word after the global options ("" when there is none).
  std::string subcommand;
  // The position of `subcommand` in `args` (args.size() when there is none).
  size_t subcommandIndex = 0;
  // The global options before the subcommand, as given (names and values).
  std::vector<std::string> globalOptions;
  // The value of the global --root option ("" without one: the runtime's default).
  std::string root;
  // Whether the command creates a container: "create" appears as a word that is not the value of
  // a bundle option. Wider than `subcommand == "create"` ("runc start create" counts), as the shim
  // has always read it: a create is the one command that is modified and that releases devices
  // when it fails.
  bool create = false;
  // The value of the last -b/--bundle option ("" without one: the working directory), or the
  // error "bundle option requires an argument" for a bundle option that ends the line.
  Result<std::string> bundle = std::string();
  // The last argument: the container of a create, and what a failed command releases.
  std::string containerId;
  LogOptions log;
  // --version anywhere (even as the value of --log): the shim prints its version first.
  bool version = false;
};

// Any number of leading dashes names an option ("-log", "--log", "---log"); a value option takes
// the text after "=" or the next argument. The logging options are looked for on the whole line,
// and the scan for them ends once all four have been seen.
ShimCommand ParseShimCommand(std::vector<std::string> args);

}  // namespace vxu::oci
