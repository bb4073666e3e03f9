// Keeping what a call prints on standard output out of it. While the runtime creates a container,
// its standard output is the container's own output stream (the low-level runtime hands it on),
// so the tracker's messages would become the first lines of the container's output and logs.
#pragma once

#include <functional>
#include <string>

namespace vxu::modifier {

// Runs `call` with standard output sent to a private file and returns what it printed there.
// Should the redirection not be possible, `call` runs as it is and nothing is returned.
std::string printedBy(const std::function<void()>& call);

}  // namespace vxu::modifier
