// A locator made of several: the first member that finds something answers, so a fast or
// preferred search can be backed by a slower or more general one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/lookup/locator.h"

namespace vxu::lookup {

class FirstOf : public Locator {
 public:
  explicit FirstOf(std::vector<std::shared_ptr<const Locator>> members)
      : members_(std::move(members)) {}

  // The first non-empty result of the members in order; when none finds anything, the members'
  // errors joined, or an empty list when no member failed.
  Result<std::vector<std::string>> Locate(const std::string& pattern) const override;

 private:
  std::vector<std::shared_ptr<const Locator>> members_;
};

}  // namespace vxu::lookup
