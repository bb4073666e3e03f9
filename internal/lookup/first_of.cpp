/*
 * Asks the members in order and stops at the first non-empty list; errors gathered before it are
 * dropped, and matter only when nobody finds anything.
 */
#include "internal/lookup/first_of.h"

namespace vxu::lookup {

Result<std::vector<std::string>> FirstOf::Locate(const std::string& pattern) const {
  std::vector<Error> errors;
  for (const auto& member : members_) {
    auto found = member->Locate(pattern);
    if (!found) {
      errors.push_back(found.error());
      continue;
    }
    if (!found->empty())
      return found;
  }
  if (auto joined = Error::Join(std::move(errors)))
    return Fail(*joined);
  return std::vector<std::string>{};
}

}  // namespace vxu::lookup
