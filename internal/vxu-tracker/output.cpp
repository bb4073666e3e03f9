/*
 * Writes a message's bytes to stdout and flushes them, ignoring both results.
 */
#include "internal/vxu-tracker/output.h"

#include <cstdio>

namespace vxu::vxutracker {

void PrintToStandardOutput(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fflush(stdout);
}

}  // namespace vxu::vxutracker
