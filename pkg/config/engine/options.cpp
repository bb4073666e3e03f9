#include "pkg/config/engine/options.h"

#include "internal/logger/levelled.h"

namespace vxu::engine {

Option WithLogger(std::shared_ptr<const logger::Logger> log) {
  return [log = std::move(log)](builder& b) { b.logger = log; };
}

Option WithPath(std::string path) {
  return [path = std::move(path)](builder& b) { b.path = path; };
}

builder Build(const std::vector<Option>& opts) {
  builder b;
  for (const auto& opt : opts)
    opt(b);
  if (!b.logger)
    b.logger = logger::Default();
  return b;
}

}  // namespace vxu::engine
