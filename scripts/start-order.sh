#!/usr/bin/env bash
# Writes the start orders of the programs that run on every container: the functions each one runs
# on its paths of a container, in the order callgrind first reports them.
#   cmd/vxu-container-runtime/start_order.txt: the runtime shim on a command it hands on (`state`),
#     a create that asks for nothing, a create of 2 devices in legacy mode (tracker enabled) and one
#     of the same devices as CDI devices;
#   cmd/vxu-ctk/start_order.txt: vxu-ctk running the hooks that such a create injects, as runc
#     runs them (the container's state on standard input).
# The link puts these functions first in the program's text (vxu_order_start in
# cmake/VxuPackage.cmake), so that a start touches a few pages of code instead of pages all over a
# text of megabytes: each first touch of a page is a page fault, and their cost grows with how the
# page cache holds the program. Run it on a Release build after changing what those paths run; a
# function missing from a list is only laid out elsewhere:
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
id=vxu-start-order

# callgrind PROFILE PROGRAM ARGS...: PROGRAM's run on the host, up to its exit or its exec of
# another program (the shim's of the low-level runtime), profiled into PROFILE[.N].
callgrind() {
  local profile=$1
  mkdir -p "$(dirname "$profile")"
  shift
  on_host valgrind --tool=callgrind --demangle=no --dump-before=execve \
    --callgrind-out-file="$profile" "$@" || fail "$* failed under callgrind"
}
shim_profile() { callgrind "$E2E_TMP/shim/$1" "$SHIM" --root "$E2E_TMP/runc" "${@:2}" >/dev/null 2>&1; }
shim_profile 1-state state "$id"
shim_profile 2-create-plain create --bundle "$E2E_TMP/plain" "$id"
shim_profile 3-create-devices create --bundle "$E2E_TMP/devices" "$id"

# The hooks of the devices' create, each with the container's state; the release last, as runc
# runs it after the container's end.
printf '{"ociVersion":"1.2.1","id":"%s","status":"creating","pid":1,"bundle":"%s"}' \
  "$id" "$E2E_TMP/devices" >"$E2E_TMP/state.json"
python3 - "$E2E_TMP/devices/config.json" >"$E2E_TMP/hooks" <<'PY'
import json, sys
hooks = json.load(open(sys.argv[1])).get("hooks", {})
for stage in ("createRuntime", "createContainer", "startContainer", "poststart", "poststop"):
    for hook in hooks.get(stage, []):
        print(json.dumps([hook["path"]] + hook["args"][1:]))
PY
n=0
while read -r argv; do
  n=$((n + 1))
  mapfile -t command < <(python3 -c 'import json, sys; print("\n".join(json.loads(sys.argv[1])))' "$argv")
  callgrind "$E2E_TMP/ctk/$n-hook" "${command[@]}" <"$E2E_TMP/state.json" >/dev/null 2>&1
done <"$E2E_TMP/hooks"
((n > 0)) || fail "the create injected no hooks"
ctk vxu-tracker release "$id" >/dev/null 2>&1 || true
# The same devices named as CDI devices, in mode auto, from the host's specification.
host_cdi_spec
SHIM_RUNTIME=true SHIM_LOG_LEVEL=info toolkit_config auto
host_bundle "$E2E_TMP/cdi" VXU_VISIBLE_DEVICES=qo.com/kpx=2,qo.com/kpx=5
shim_profile 4-create-cdi create --bundle "$E2E_TMP/cdi" "$id-cdi"
ctk vxu-tracker release "$id-cdi" >/dev/null 2>&1 || true

# order PROFILES PROGRAM OUTPUT: the functions named in the profiles of PROGRAM, in order. Each
# profile names a function at its first mention ("fn=(ID) NAME", later only "fn=(ID)"); callgrind's
# own entries ("0x...", "(below main)") and its recursion marks ("name'2") are left out. The C
# library picks the variant of a string function for the processor at start: callgrind's emulated
# processor gets another one than the host, so each variant seen brings its siblings
# ("__memmove_avx2_unaligned_erms": every "__memmove_...").
order() {
  nm --defined-only "$2" | awk '$2 ~ /^[tT]$/ {print $3}' >"$E2E_TMP/symbols"
  python3 - "$1" "$E2E_TMP/symbols" >"$3" <<'PY'
import os, re, sys
profiles, symbols = sys.argv[1:]
text = open(symbols).read().split()
seen = set()


def emit(function):
    if function not in seen:
        seen.add(function)
        print(function)


# What callgrind does not see: the compiler's start-up code and the exec that ends a profile.
for function in ("frame_dummy", "register_tm_clones", "deregister_tm_clones", "__execve",
                 "execve"):
    if function in text:
        emit(function)
for path in sorted(os.listdir(profiles)):  # NAME, then its dump NAME.1
    for line in open(os.path.join(profiles, path), errors="replace"):
        match = re.match(r"c?fn=\(\d+\) (.+)$", line)
        if not match:
            continue
        function = re.sub(r"'\d+$", "", match.group(1))
        if function.startswith(("0x", "(")):
            continue
        emit(function)
        variant = re.match(r"(__[a-z0-9]+)_(sse|ssse|avx|evex)", function)
        for sibling in [t for t in text if variant and t.startswith(variant.group(1) + "_")]:
            emit(sibling)
PY
  echo "$3: $(wc -l <"$3") functions"
}
order "$E2E_TMP/shim" "$SHIM" cmd/vxu-container-runtime/start_order.txt
order "$E2E_TMP/ctk" "$CTK" cmd/vxu-ctk/start_order.txt
