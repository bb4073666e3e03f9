#!/usr/bin/env bash
# What the runtime shim's start costs above a static exec wrapper on the C library: both hand
# `state` on to a static program that does nothing, so that only the start is timed (the shim with
# its configuration file, mode legacy and its log at info into a file). A start is mostly page
# faults, whose cost depends on how the page cache holds the program's file, so the shim is timed
# as two files: a copy as `cp` wrote it, and a copy evicted from the page cache and read back
# through page faults, as after a reboot. With VXU_BEFORE_BIN, an older shim the same two ways, in
# the same run.
#   VXU_BIN=<build>/bin [VXU_BEFORE_BIN=<older build>/bin] bash bench/shim_start.sh [RUNS]
# Needs a C compiler and python3. Prints the medians, the page faults and the time above the
# wrapper.
set -euo pipefail
runs=${1:-2000}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"

cat >"$E2E_TMP/noop.c" <<C
int main(void) { return 0; }
C
cc -O2 -static -o "$E2E_TMP/noop" "$E2E_TMP/noop.c"
cat >"$E2E_TMP/wrapper.c" <<C
#include <unistd.h>
int main(int argc, char** argv) { (void)argc; argv[0] = "$E2E_TMP/noop"; execv(argv[0], argv); return 127; }
C
cc -O2 -static -o "$E2E_TMP/wrapper" "$E2E_TMP/wrapper.c"
SHIM_RUNTIME=$E2E_TMP/noop SHIM_LOG_LEVEL=info toolkit_config

shims=()
for build in now ${VXU_BEFORE_BIN:+before}; do
  bin=$VXU_BIN
  [[ $build == before ]] && bin=$VXU_BEFORE_BIN
  cp "$bin/vxu-container-runtime" "$E2E_TMP/$build-copied"
  cp "$bin/vxu-container-runtime" "$E2E_TMP/$build-faulted"
  shims+=("$E2E_TMP/$build-copied" "$E2E_TMP/$build-faulted")
done

python3 - "$(dirname "$0")" "$runs" "$E2E_TMP/wrapper" "${shims[@]}" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[1])
from spawn_rounds import timed_rounds
runs, wrapper, shims = int(sys.argv[2]), sys.argv[3], sys.argv[4:]
for shim in shims:
    if shim.endswith("-faulted"):
        fd = os.open(shim, os.O_RDONLY)
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
commands = [("wrapper", [wrapper, "state", "vxu-bench"])]
commands += [(os.path.basename(shim), [shim, "state", "vxu-bench"]) for shim in shims]


def faults(argv):
    pid = os.posix_spawn(argv[0], argv, os.environ)
    return os.wait4(pid, 0)[2].ru_minflt


m, c = timed_rounds(commands, runs, 50)  # the first runs read the evicted files back
for name, argv in commands:
    above = "" if name == "wrapper" else f", above the wrapper {m[name] - m['wrapper']:.3f} ms"
    print(f"{name}: {m[name]:.3f} ms (CPU {c[name]:.3f} ms), {faults(argv)} page faults{above}")
PY
