// The "chmod" hook: sets the mode of directories inside the container's root file system, every
// path resolved inside that root.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"

namespace vxu::cdihook {

struct ChmodOptions {
  std::vector<std::string> Paths;
  std::string ModeText;
  std::string ContainerSpec;
};

// The name of the command that AddChmodCommand adds.
inline constexpr const char* chmodCommand = "chmod";

void AddChmodCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger);

// Checks the options, then changes the mode of every path under the container root. Every path is
// attempted; the command fails when any path failed for a reason other than a permission error.
Result<> RunChmod(const ChmodOptions& options, const logger::Logger& logger);

// The mode text as an unsigned octal number of at most 32 bits, with the parser's messages
// ("strconv.ParseUint: parsing \"8\": invalid syntax", "... value out of range").
Result<std::uint32_t> ParseOctalMode(std::string_view text);

}  // namespace vxu::cdihook
