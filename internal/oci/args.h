// Reading a low-level runtime's command line: where the bundle is and whether the command creates
// a container.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace vxu::oci {

// -b, --b, -bundle, --bundle (any number of dashes); "--bundle=x" as a whole is not one.
bool IsBundleFlag(std::string_view arg);

// The value of the last bundle flag ("" when there is none); a bundle flag without a value is the
// error "bundle option requires an argument".
Result<std::string> GetBundleDirFromArgs(const std::vector<std::string>& args);
Result<std::string> GetBundleDir(const std::vector<std::string>& args);

// True when "create" appears as a word that is not the value of a bundle flag.
bool HasCreateSubcommand(const std::vector<std::string>& args);

}  // namespace vxu::oci
