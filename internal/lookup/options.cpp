/*
 * Each function captures its argument by value and returns an Option that copies it into one
 * builder field, so the same Option can be applied repeatedly with the same effect.
 */
#include "internal/lookup/options.h"

namespace vxu::lookup {

Option WithLogger(std::shared_ptr<const logger::Logger> logger) {
  return [logger = std::move(logger)](builder& b) { b.logger = logger; };
}

Option WithRoot(std::string root) {
  return [root = std::move(root)](builder& b) { b.root = root; };
}

Option WithSearchPaths(std::vector<std::string> paths) {
  return [paths = std::move(paths)](builder& b) { b.searchPaths = paths; };
}

Option WithFilter(Filter filter) {
  return [filter = std::move(filter)](builder& b) { b.filter = filter; };
}

Option WithCount(int count) {
  return [count](builder& b) { b.count = count; };
}

}  // namespace vxu::lookup
