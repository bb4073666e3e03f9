#!/usr/bin/env bash
# What the hooks of a legacy container cost runc: on a simulated host of 16 devices, the shim
# creates a bundle asking for 2 of them (VXU_VISIBLE_DEVICES=2,5, tracker enabled) and the hooks it
# injected are run as runc runs them, with the container's state on standard input: each
# createContainer hook, and the poststop release. The baseline is a static program on the same C
# library that does nothing (the floor of any hook's start). With VXU_BEFORE_BIN, the hooks that an
# older shim injects are run by its own vxu-ctk in the same run.
#   VXU_BIN=<build>/bin [VXU_BEFORE_BIN=<older build>/bin] bash bench/hook_start.sh [RUNS]
# Needs root, busybox-static, a C compiler and python3 (and valgrind for instruction counts).
# Prints the medians of each hook and of all of a container's hooks, less the floor, with their page
# faults and instructions.
set -euo pipefail
runs=${1:-300}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"

# The shim hands over to `true`: only the specification it writes is needed.
SHIM_RUNTIME=true bench_legacy_host
host_bundle_home "$E2E_TMP/run"

cat >"$E2E_TMP/floor.c" <<C
int main(void) { return 0; }
C
cc -O2 -static -o "$E2E_TMP/floor" "$E2E_TMP/floor.c"

# bundle NAME BIN: a bundle created by the shim of BIN, whose hooks run the vxu-ctk of BIN; its
# hooks as lines "NAME-lifecycle-N<TAB>argv as JSON".
bundle() {
  local name=$1 bin=$2 dir=$E2E_TMP/run/$1
  host_bundle "$dir" VXU_VISIBLE_DEVICES=2,5
  sed -i "s|^path = .*|path = \"$bin/vxu-ctk\"|" "$TOOLKIT_CONFIG"
  on_host "$bin/vxu-container-runtime" create --bundle "$dir" "vxu-bench-hooks-$name" </dev/null
  python3 - "$dir/config.json" "$name" <<'PY'
import json, sys
spec = json.load(open(sys.argv[1]))
for lifecycle in ("createContainer", "poststop"):
    for n, hook in enumerate(spec["hooks"].get(lifecycle, [])):
        print(f"{sys.argv[2]} {lifecycle} {n + 1}\t{json.dumps([hook['path']] + hook['args'][1:])}")
PY
  printf '{"ociVersion":"1.2.1","id":"vxu-bench-hooks-%s","status":"creating","pid":1,"bundle":"%s"}' \
    "$name" "$dir" >"$dir/state.json"
}

{
  bundle after "$VXU_BIN"
  if [[ -n "${VXU_BEFORE_BIN:-}" ]]; then bundle before "$VXU_BEFORE_BIN"; fi
} >"$E2E_TMP/hooks.tsv"
cut -f1 "$E2E_TMP/hooks.tsv" | sed 's/^/hook: /'

# Every hook of a bundle reads that bundle's state; the release finds nothing held, as after the
# container's own release, and still writes the tracker's state. Besides the times, which a busy
# machine spreads, each hook's page faults (from wait4) and, with valgrind, its instructions.
on_host python3 - "$(dirname "$0")" "$runs" "$E2E_TMP" <<'PY'
import json, os, re, shutil, subprocess, sys
sys.path.insert(0, sys.argv[1])
from spawn_rounds import timed_rounds
runs, tmp = int(sys.argv[2]), sys.argv[3]
hooks = [line.rstrip("\n").split("\t") for line in open(f"{tmp}/hooks.tsv")]
floor = [f"{tmp}/floor"]


def counts(argv, stdin):
    with open(stdin) as state, open(os.devnull, "w") as null:
        child = subprocess.Popen(argv, stdin=state, stdout=null, stderr=null)
        faults = os.wait4(child.pid, 0)[2].ru_minflt
    if not shutil.which("valgrind"):
        return faults, None
    with open(stdin) as state:
        run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] +
                             argv, stdin=state, capture_output=True, text=True)
    return faults, int(re.search(r"Collected : (\d+)", run.stderr).group(1))


def show(faults, instructions):
    return f"{faults} page faults" + (f", {instructions} instructions" if instructions else "")


floor_counts = counts(floor, os.devnull)
print(f"floor (static no-op program): {show(*floor_counts)}")
totals = {}
for name, argv in hooks:
    bundle = name.split()[0]
    state = f"{tmp}/run/{bundle}/state.json"
    m, c = timed_rounds([("floor", floor), (name, json.loads(argv))], runs, 50, stdin=state)
    faults, instructions = counts(json.loads(argv), state)
    added, cpu = m[name] - m["floor"], c[name] - c["floor"]
    print(f"{name}: {m[name]:.3f} ms (CPU {c[name]:.3f} ms), above the floor {added:.3f} ms "
          f"(CPU {cpu:.3f} ms); {show(faults, instructions)}")
    total = totals.setdefault(bundle, {"processes": 0, "ms": 0.0, "cpu": 0.0, "faults": 0,
                                       "instructions": 0})
    total["processes"] += 1
    total["ms"] += added
    total["cpu"] += cpu
    total["faults"] += faults
    total["instructions"] += instructions or 0
for bundle, t in totals.items():
    print(f"{bundle}: {t['processes']} hook processes, above the floor {t['ms']:.3f} ms "
          f"(CPU {t['cpu']:.3f} ms); {show(t['faults'], t['instructions'])}")
PY
