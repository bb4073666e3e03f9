// The automatic CDI kind: devices of the vendor "runtime." + VendorDomain and the class "kpx" are
// injected from a specification generated in memory for the container at hand, so that a host
// needs no specification file for them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/logger/logger.h"
#include "internal/modifier/cdi/cdi.h"
#include "internal/oci/spec.h"
#include "pkg/q7100cdi/lib.h"

namespace vxu::modifier::cdi {

// "runtime." + VendorDomain
std::string AutomaticVendor();

// Makes the CDI library of the host's devices; q7100cdi::New, or a library of a test.
using CDILibraryFactory =
    std::function<Result<std::shared_ptr<const q7100cdi::Library>>(q7100cdi::Options)>;

// The modifier applying the in-memory specification of `devices` (automatic names).
Result<std::shared_ptr<const Injection>> NewAutomaticCDISpecModifier(
    const std::shared_ptr<const logger::Logger>& logger, const config::Config& cfg,
    const std::vector<std::string>& devices, const CDILibraryFactory& newLibrary);

}  // namespace vxu::modifier::cdi
