/*
 * Picks the logger held in the options, or the default one when that is null.
 */
#include "pkg/config/engine/options.h"

#include "internal/logger/levelled.h"

namespace vxu::engine {

const logger::Logger& Options::Logger() const {
  if (logger)
    return *logger;
  return *logger::Default();
}

}  // namespace vxu::engine
