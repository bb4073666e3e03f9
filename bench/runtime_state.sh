#!/usr/bin/env bash
# What the runtime shim adds to a command that it only forwards: `state` of a running container
# through vxu-container-runtime against calling runc directly, measured in one hyperfine run.
#   VXU_BIN=<build>/bin [VXU_BEFORE_BIN=<older build>/bin] bash bench/runtime_state.sh [RUNS]
# With VXU_BEFORE_BIN the older shim is measured in the same run too. Needs root, runc,
# busybox-static and hyperfine. Prints the medians and their ratios.
set -euo pipefail
runs=${1:-2000}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
e2e_require "hyperfine" command -v hyperfine
e2e_require_root

shim=$VXU_BIN/vxu-container-runtime
runc=$(command -v runc)
# The defaults of the configuration apply: an empty configuration directory.
export XDG_CONFIG_HOME=$E2E_TMP/xdg
mkdir -p "$XDG_CONFIG_HOME"

bundle=$E2E_TMP/bundle
e2e_make_bundle "$bundle" sleep 3600
id=vxu-bench-state-$$
e2e_on_exit "runc delete --force $id >/dev/null 2>&1"
runc run --detach --bundle "$bundle" "$id" >/dev/null
"$shim" state "$id" >/dev/null

before=()
if [[ -n "${VXU_BEFORE_BIN:-}" ]]; then
  before=(--command-name before "$VXU_BEFORE_BIN/vxu-container-runtime state $id")
fi
hyperfine --shell=none --warmup 200 --runs "$runs" --export-json "$E2E_TMP/state.json" \
  --command-name runc "$runc state $id" \
  --command-name vxu-container-runtime "$shim state $id" "${before[@]}" >&2

python3 - "$E2E_TMP/state.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
direct, shim = results["runc"]["median"], results["vxu-container-runtime"]["median"]
print(f"runc state median:                  {direct * 1e3:.3f} ms")
print(f"vxu-container-runtime state median: {shim * 1e3:.3f} ms")
print(f"added median: {(shim - direct) * 1e3:.3f} ms; ratio shim/runc: {shim / direct:.3f}")
if "before" in results:
    old = results["before"]["median"]
    print(f"before: {old * 1e3:.3f} ms, added {(old - direct) * 1e3:.3f} ms, ratio {old / direct:.3f}")
PY
