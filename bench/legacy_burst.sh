#!/usr/bin/env bash
# 64 legacy creates through the shim at once: on a simulated host of 16 devices with the tracker
# enabled, 64 bundles each asking for 2 devices (VXU_VISIBLE_DEVICES=2,5) are created through
# vxu-container-runtime handing on to `true`, all started together. The baseline is one such
# create alone; the figure is the burst's wall time against 64 times the uncontended create. After
# every burst the tracker must hold all 64 reservations (no update lost); it is reset then,
# outside the timing.
#   VXU_BIN=<build>/bin bash bench/legacy_burst.sh [ROUNDS]
# The bundles are on a tmpfs, as an engine's are under /run (VXU_BENCH_BUNDLES=disk puts them on
# the disk). Needs root, runc (for the bundle), busybox-static and python3. Prints the medians and
# the ratio.
set -euo pipefail
rounds=${1:-30}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"

host_build "$E2E_TMP/host" --devices 16
# A host logs at info into a file; the no-op low-level runtime keeps runc's noise out.
SHIM_LOG_LEVEL=info SHIM_RUNTIME=true toolkit_config
ctk vxu-tracker enable >/dev/null

host_bundle_home "$E2E_TMP/run"
host_bundle "$E2E_TMP/run/bundle" VXU_VISIBLE_DEVICES=2,5
for i in $(seq 0 63); do
  mkdir -p "$E2E_TMP/run/b$i"
  cp -a "$E2E_TMP/run/bundle/." "$E2E_TMP/run/b$i/"
done

on_host python3 - "$rounds" "$SHIM" "$CTK" "$E2E_TMP/run" <<'PY'
import json, shutil, statistics, subprocess, sys, time
rounds, shim, ctk, tmp = sys.argv[1:]
rounds, burst = int(rounds), 64
plain = f"{tmp}/bundle/config.json"

def command(i):
    shutil.copyfile(plain, f"{tmp}/b{i}/config.json")
    return [shim, "create", "--bundle", f"{tmp}/b{i}", f"c{i}"]

def reset():
    subprocess.run([ctk, "vxu-tracker", "reset"], check=True, stdout=subprocess.DEVNULL)

def holders():
    with open("/var/log/vxu-tracker.json") as f:
        status = json.load(f)["vxusStatus"]
    return {int(k): v["containerIds"] for k, v in status.items() if v["containerIds"]}

single, together = [], []
for round_ in range(rounds + 2):
    argv = command(0)
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    reset()
    argvs = [command(i) for i in range(burst)]
    start = time.perf_counter()
    procs = [subprocess.Popen(a, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
             for a in argvs]
    failed = sum(p.wait() != 0 for p in procs)
    burst_time = time.perf_counter() - start
    held = holders()
    want = {f"c{i}" for i in range(burst)}
    if failed or len(held) != 2 or any(sorted(ids) != sorted(want) for ids in held.values()):
        sys.exit(f"burst lost reservations: {failed} failed, holders {held}")
    reset()
    if round_ >= 2:  # the first rounds warm the caches
        single.append(elapsed)
        together.append(burst_time)

one, all_ = statistics.median(single) * 1e3, statistics.median(together) * 1e3
print(f"{rounds} rounds, medians:")
print(f"one uncontended create (shim on true):   {one:8.3f} ms")
print(f"64 creates at once:                      {all_:8.3f} ms")
print(f"ratio burst / (64 x one): {all_ / (burst * one):.3f}; all 64 reservations held each time")
# The line that bench/start_path.sh collects: figure, value, goal.
print(f"figure: 64 legacy creates at once against 64 x one (ratio)\t"
      f"{all_ / (burst * one):.3f}\t<= 0.5")
PY
