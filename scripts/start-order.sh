#!/usr/bin/env bash
# Writes cmd/vxu-container-runtime/start_order.txt: the functions that the runtime shim runs on
# its paths of every container (a command handed on, as `state`; a create that asks for nothing;
# a create of 2 devices in legacy mode, tracker enabled), in the order callgrind first reports
# them. The link puts these functions first in the program's text (vxu_order_start in
# cmake/VxuPackage.cmake), so that starting the shim touches a few pages of code instead of pages
# all over its text: each first touch of a page is a page fault, and their cost grows with how
# the page cache holds the program. Run it on a Release build after changing what those paths
# run; a function missing from the list is only laid out elsewhere:
#   VXU_BIN=<release build>/bin bash scripts/start-order.sh
# Needs root, valgrind, nm and python3 (the simulated host of the end-to-end tests).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
export VXU_BIN=${VXU_BIN:-$repo/build-release/bin}
source tests/e2e/lib.sh
source "$E2E_DIR/host_lib.sh"
e2e_require "valgrind" command -v valgrind

host_build "$E2E_TMP/host" --devices 16
# Handing over to `true`: the shim's own work ends at the exec, where callgrind writes its profile.
SHIM_RUNTIME=true SHIM_LOG_LEVEL=info toolkit_config
ctk vxu-tracker enable >/dev/null
host_bundle "$E2E_TMP/plain"
host_bundle "$E2E_TMP/devices" VXU_VISIBLE_DEVICES=2,5

profiles=$E2E_TMP/profiles
mkdir -p "$profiles"
# profile NAME SHIM-ARGS...: the shim's run up to its exec of the low-level runtime.
profile() {
  local name=$1
  shift
  on_host valgrind --tool=callgrind --demangle=no --dump-before=execve \
    --callgrind-out-file="$profiles/$name" "$SHIM" --root "$E2E_TMP/runc" "$@" \
    >/dev/null 2>&1 || fail "$name: the shim failed under callgrind"
}
profile 1-state state vxu-start-order
profile 2-create-plain create --bundle "$E2E_TMP/plain" vxu-start-order
profile 3-create-devices create --bundle "$E2E_TMP/devices" vxu-start-order
ctk vxu-tracker release vxu-start-order >/dev/null

# Each profile names a function at its first mention ("fn=(ID) NAME", later only "fn=(ID)"); the
# names of all three, in order, without callgrind's own entries ("0x...", "(below main)") and its
# recursion marks ("name'2"). The C library picks the variant of a string function for the
# processor at start: callgrind's emulated processor gets another one than the host, so each
# variant seen brings its siblings ("__memmove_avx2_unaligned_erms": every "__memmove_...").
nm --defined-only "$SHIM" | awk '$2 ~ /^[tT]$/ {print $3}' >"$E2E_TMP/symbols"
python3 - "$profiles" "$E2E_TMP/symbols" >cmd/vxu-container-runtime/start_order.txt <<'PY'
import os, re, sys
profiles, symbols = sys.argv[1:]
text = open(symbols).read().split()
seen = set()


def emit(function):
    if function not in seen:
        seen.add(function)
        print(function)


for path in sorted(os.listdir(profiles)):  # NAME, then its dump NAME.1
    for line in open(os.path.join(profiles, path), errors="replace"):
        match = re.match(r"c?fn=\(\d+\) (.+)$", line)
        if not match:
            continue
        function = re.sub(r"'\d+$", "", match.group(1))
        if function.startswith(("0x", "(")) or function in seen:
            continue
        emit(function)
        variant = re.match(r"(__[a-z0-9]+)_(sse|ssse|avx|evex)", function)
        for sibling in [t for t in text if variant and t.startswith(variant.group(1) + "_")]:
            emit(sibling)
PY
echo "start_order.txt: $(wc -l <cmd/vxu-container-runtime/start_order.txt) functions"
