#!/usr/bin/env bash
# How the shim's `create` grows with the size of config.json: bundles with 4,000 to 40,000
# annotations (about 110 bytes each, 4.5 MB at 40,000) are created through vxu-container-runtime
# in legacy mode, nothing requested, with `true` as the low-level runtime, so the time is the
# shim's own work: reading, changing and rewriting config.json. The baseline, measured in the same
# run, is the same create of the bundle without annotations; what a size adds over it must grow
# linearly (ten times the annotations, about ten times the added time).
#   VXU_BIN=<build>/bin bash bench/config_json_size.sh [RUNS]
# The bundle is on a tmpfs, as an engine's is under /run (VXU_BENCH_BUNDLES=disk puts it on the
# disk). Needs root and python3. Prints the medians, the added time per 1,000 annotations and the
# ratio of the added times of the largest and the smallest bundle.
set -euo pipefail
runs=${1:-20}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"

host_build "$E2E_TMP/host" --devices 2
# A host logs at info into a file; the no-op low-level runtime keeps runc's noise out.
SHIM_LOG_LEVEL=info SHIM_RUNTIME=true toolkit_config

host_bundle_home "$E2E_TMP/run"
bundle=$E2E_TMP/run/bundle
host_bundle "$bundle"
sizes=(0 4000 8000 16000 24000 32000 40000)
python3 - "$bundle/config.json" "$E2E_TMP" "${sizes[@]}" <<'PY'
import json, sys
path, tmp, sizes = sys.argv[1], sys.argv[2], [int(n) for n in sys.argv[3:]]
spec = json.load(open(path))
for n in sizes:
    spec["annotations"] = {f"org.example.bench/annotation-{i:06d}": f"value {i:06d} " + "x" * 70
                           for i in range(n)}
    json.dump(spec, open(f"{tmp}/config-{n}.json", "w"), indent=2)
PY

on_host python3 - "$runs" "$SHIM" "$bundle" "$E2E_TMP" "${sizes[@]}" <<'PY'
import os, shutil, statistics, subprocess, sys, time
runs, shim, bundle, tmp = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
sizes = [int(n) for n in sys.argv[5:]]
times = {n: [] for n in sizes}
for round_ in range(runs + 2):
    for k in range(len(sizes)):
        n = sizes[(round_ + k) % len(sizes)]
        shutil.copyfile(f"{tmp}/config-{n}.json", f"{bundle}/config.json")
        start = time.perf_counter()
        subprocess.run([shim, "create", "--bundle", bundle, f"vxu-bench-size-{n}"], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if round_ >= 2:  # the first rounds warm the caches
            times[n].append(elapsed)

m = {n: statistics.median(values) * 1e3 for n, values in times.items()}
base = m[sizes[0]]
print(f"{runs} rounds, medians of the shim's create (low-level runtime `true`):")
print(f"  no annotations (baseline): {base:9.3f} ms")
for n in sizes[1:]:
    size = os.path.getsize(f"{tmp}/config-{n}.json") / 1e6
    added = m[n] - base
    print(f"  {n:6d} annotations, {size:4.1f} MB: {m[n]:9.3f} ms, added {added:9.3f} ms, "
          f"{added / n * 1e3:.3f} ms per 1,000")
small, large = sizes[1], sizes[-1]
print(f"added time {large} / {small} annotations: {(m[large] - base) / (m[small] - base):.2f} "
      f"(linear: {large / small:.0f})")
PY
