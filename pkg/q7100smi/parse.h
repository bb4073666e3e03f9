// Reading the management tool's report: one pattern per field, each matching a device tag
// ("VXU[<index>]" or "KPX[<index>]") and the field's label within one line.
#pragma once

#include <string_view>

#include "pkg/q7100smi/q7100smi.h"

namespace vxu::q7100smi {

// A device exists as soon as one of its lines matched; the last value of a field wins. Lines of
// any other form are ignored.
Devices ParseDevices(std::string_view output);

}  // namespace vxu::q7100smi
