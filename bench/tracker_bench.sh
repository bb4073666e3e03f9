#!/usr/bin/env bash
# Wall time of tracker operations on a simulated host of 16 devices, with the tracker enabled:
#   1. one uncontended ReserveVXUs + ReleaseVXUs pair in one process, against the same process
#      running ShowStatus (lock, read and validation, no write) as the baseline;
#   2. 64 processes started at once, each reserving one device, against 64 running ShowStatus.
# Measured inside the host's private mount namespace, so the real /var/log is never touched.
#   VXU_BUILD_DIR=<build> bash bench/tracker_bench.sh [RUNS] [BURST_RUNS]
# Needs root, python3 and hyperfine. Prints the medians and their ratios.
set -euo pipefail
runs=${1:-300}
burst_runs=${2:-30}
export VXU_BUILD_DIR=${VXU_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}
export VXU_BIN=${VXU_BIN:-$VXU_BUILD_DIR/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"
e2e_require "hyperfine" command -v hyperfine
driver=$VXU_BUILD_DIR/test-bin/vxu_tracker_driver
e2e_require "vxu_tracker_driver (build target)" test -x "$driver"

host_build "$E2E_TMP/host" --devices 16
on_host "$driver" enable >/dev/null 2>&1

# burst OPERATION...: 64 drivers at once, the Nth with N for % in its arguments.
cat >"$E2E_TMP/burst" <<SH
#!/bin/bash
for i in \$(seq 0 63); do
  args=("\$@")
  "$driver" "\${args[@]//%/\$i}" >/dev/null 2>&1 &
done
wait
SH
chmod 0755 "$E2E_TMP/burst"

on_host hyperfine --shell=none --warmup 20 --runs "$runs" \
  --export-json "$E2E_TMP/pair.json" \
  --command-name status "$driver status" \
  --command-name reserve+release "$driver reserve 3 bench release bench" >&2
on_host hyperfine --shell=none --warmup 2 --runs "$burst_runs" \
  --prepare "$driver reset" --export-json "$E2E_TMP/burst.json" \
  --command-name "64 x status" "$E2E_TMP/burst status" \
  --command-name "64 x reserve" "$E2E_TMP/burst reserve % c%" >&2

python3 - "$E2E_TMP/pair.json" "$E2E_TMP/burst.json" <<'PY'
import json, sys
def medians(path):
    return {r["command"]: r["median"] * 1e3 for r in json.load(open(path))["results"]}
pair, burst = medians(sys.argv[1]), medians(sys.argv[2])
print(f"ShowStatus (baseline) median:             {pair['status']:8.2f} ms")
print(f"ReserveVXUs + ReleaseVXUs median:         {pair['reserve+release']:8.2f} ms"
      f"  (ratio {pair['reserve+release'] / pair['status']:.2f})")
print(f"64 processes ShowStatus (baseline) median: {burst['64 x status']:8.2f} ms")
print(f"64 processes ReserveVXUs median:          {burst['64 x reserve']:8.2f} ms"
      f"  (ratio {burst['64 x reserve'] / burst['64 x status']:.2f})")
PY
