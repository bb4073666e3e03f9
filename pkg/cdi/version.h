// CDI versions: the versions of the standard this library knows, and the lowest version able to
// express a specification's content.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "pkg/cdi/spec.h"

namespace vxu::cdi {

// The known versions, lowest first.
const std::vector<std::string>& KnownVersions();
bool IsKnownVersion(std::string_view version);

// The lowest known version that can express everything the specification holds.
std::string MinimumRequiredVersion(const Spec& spec);

// The specification's `cdiVersion` is known and not lower than its content requires.
Result<> ValidateVersion(const Spec& spec);

}  // namespace vxu::cdi
