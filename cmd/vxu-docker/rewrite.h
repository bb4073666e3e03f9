// The argument rewrite of the client wrapper: every bind volume whose host path the invoking user
// cannot write becomes read-only, whichever spelling of the volume option the user chose, and the
// kept client is found next to the name the wrapper was started under.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vxu::docker {

// Whether the invoking user may write the host path (relative paths from the current directory).
using WritableCheck = std::function<bool(const std::string& hostPath)>;

// The check the wrapper uses: write access judged with the real user and group ids.
bool IsWritableByRealUser(const std::string& hostPath);

// A "-v"/"--volume" value "host:container[:mode]". Without ":" (an anonymous volume) or with a
// writable host path it is returned unchanged; otherwise a third part (the mode) is replaced by
// "ro", and any other number of parts gets ":ro" appended.
std::string RewriteVolume(std::string_view volume, const WritableCheck& writable);

// A "--mount" value (comma-separated key=value fields, double quotes as in CSV). A bind mount
// whose source ("source" or "src") the user cannot write loses any "readonly"/"ro" field and gets
// "readonly"; every other mount is returned unchanged.
std::string RewriteMount(std::string_view mount, const WritableCheck& writable);

// An option the wrapper does not know, named as it was given ("--foo", "-Z"; "--" before the
// command). The wrapper does not start the client then: it cannot tell whether the option takes
// a value, nor so which of the arguments after it are volumes.
struct UnknownOption {
  std::string name;
};

// The client's arguments (without the program name). For a command that creates a container
// ("run", "create", "container run" or "container create", after the client's own options and a
// group's) or a pod ("pod create", "pod clone"), every volume and mount option before the first
// operand is rewritten: "-v V", "--volume V", "-vV", "-v=V", "--volume=V", "-itv V" (switches
// grouped before "v"), "--mount V", "--mount=V". The image and the container's command after it,
// and every other command line, pass unchanged. Every option up to the command, and up to the first
// operand of a command that creates, must be one the wrapper knows.
std::expected<std::vector<std::string>, UnknownOption> RewriteArguments(
    const std::vector<std::string>& arguments, const WritableCheck& writable);

// The kept client for the wrapper's invocation name: "s" before the base name, in the same
// directory when the name has one ("/usr/bin/docker" -> "/usr/bin/sdocker", "docker" -> "sdocker",
// the latter to be looked up through PATH).
std::string KeptClientPath(std::string_view invokedName);

}  // namespace vxu::docker
