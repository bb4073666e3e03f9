#!/usr/bin/env bash
# What `exec` through the runtime shim costs, as engines run it (`exec --process FILE ID`), with
# the low-level runtime replaced by `true` so that only the shim's own work is timed: for a
# container whose create injected no groups (every container that asks for no device), against
# an older shim (VXU_BEFORE_BIN) in the same run, and for a container with recorded groups, whose
# process file the shim rewrites (restored before every round).
#   VXU_BIN=<build>/bin [VXU_BEFORE_BIN=<older build>/bin] bash bench/runtime_exec.sh [RUNS]
# Needs root and python3. Prints the medians and the ratios.
set -euo pipefail
runs=${1:-1000}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"

host_build "$E2E_TMP/host" --devices 2
SHIM_RUNTIME=true SHIM_LOG_LEVEL=info toolkit_config
# The container with groups: a create asking for device 0 leaves its record.
bundle=$E2E_TMP/bundle
host_bundle "$bundle" VXU_VISIBLE_DEVICES=0
shim --root /run/bench-runc create --bundle "$bundle" vxu-bench-grouped >/dev/null 2>&1 || fail "create through the shim"
[[ -n "$(ls "$HOST/run/vxu-container-runtime/exec-groups")" ]] || fail "no record of the groups"
process=$E2E_TMP/process.json
echo '{"user":{"uid":1000,"gid":1000},"args":["id"],"cwd":"/"}' >"$process"

on_host python3 - "$(dirname "$0")" "$runs" "$SHIM" \
  "${VXU_BEFORE_BIN:+$VXU_BEFORE_BIN/vxu-container-runtime}" "$process" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[1])
from spawn_rounds import timed_rounds
runs, shim, before, process = sys.argv[2:]
original = open(process).read()
def restore(_name):
    with open(process, "w") as f:
        f.write(original)
def exec_of(program, cid):
    return [program, "--root", "/run/bench-runc", "exec", "--process", process, "--detach", cid]
commands = [("shim", exec_of(shim, "vxu-bench-plain")),
            ("grouped", exec_of(shim, "vxu-bench-grouped"))]
commands += [("before", exec_of(before, "vxu-bench-plain"))] if before else []
# The grouped exec does rewrite the file; the plain one leaves it alone.
for name, argv in commands[:2]:
    restore(name)
    os.spawnv(os.P_WAIT, argv[0], argv)
    rewritten = open(process).read() != original
    if rewritten != (name == "grouped"):
        sys.exit(f"{name}: the process file was {'' if rewritten else 'not '}rewritten")
m, c = timed_rounds(commands, int(runs), 50, restore)
print(f"exec through the shim, no groups recorded: {m['shim']:.3f} ms (CPU {c['shim']:.3f} ms)")
print(f"exec through the shim, groups added to the process file: {m['grouped']:.3f} ms "
      f"(CPU {c['grouped']:.3f} ms), added {m['grouped'] - m['shim']:.3f} ms")
if before:
    print(f"before, no groups: {m['before']:.3f} ms (CPU {c['before']:.3f} ms); "
          f"ratio now/before {m['shim'] / m['before']:.3f}, CPU ratio "
          f"{c['shim'] / c['before']:.3f}")
PY
