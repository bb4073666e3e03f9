#!/usr/bin/env bash
# What the runtime shim adds to `create` in CDI mode: on a simulated host of 16 devices whose CDI
# specification `vxu-ctk cdi generate` wrote to /etc/cdi, a bundle asking for two CDI devices
# (VXU_VISIBLE_DEVICES=qo.com/kpx=2,qo.com/kpx=5, mode auto) is created through
# vxu-container-runtime and, as the baseline, by runc directly (each one a full create: see
# create_rounds.py).
#   VXU_BIN=<build>/bin [VXU_BEFORE_BIN=<older build>/bin] [VXU_BENCH_DEVICES=16] \
#     bash bench/cdi_create.sh [RUNS]
# The shim's own work is the shim handing `create` over to `true` instead of runc, against the
# shim handing `state` over to `true` (which reads no specification). With VXU_BEFORE_BIN, the
# same is measured for an older shim in the same run. The bundle is on a tmpfs, as an engine's is
# under /run (VXU_BENCH_BUNDLES=disk puts it on the disk). Needs root, runc, busybox-static and
# python3. Prints the medians and the ratio.
set -euo pipefail
runs=${1:-100}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"

host_build "$E2E_TMP/host" --devices "${VXU_BENCH_DEVICES:-16}"
# A host runs the shim at info level; debug lines would be part of the measurement.
SHIM_LOG_LEVEL=info toolkit_config auto
ctk --quiet cdi generate --vxu-ctk-path "$CTK" --output /etc/cdi/qo.yaml

host_bundle_home "$E2E_TMP/run"
bundle=$E2E_TMP/run/bundle
host_bundle "$bundle" VXU_VISIBLE_DEVICES=qo.com/kpx=2,qo.com/kpx=5
cp "$bundle/config.json" "$E2E_TMP/plain.json"
id=vxu-bench-cdi-create-$$
runc=$(command -v runc)
e2e_on_exit "'$SIMHOST' run '$HOST' -- '$runc' --root '$RUNC_ROOT' delete --force '$id' >/dev/null 2>&1"

shim_create "$id" "$bundle"
[[ "$(cat "$bundle/create.rc")" == 0 ]] || fail "create through the shim: $(cat "$bundle/create.err")"
assert_contains "$(cat "$bundle/create.log")" "Auto-detected mode as 'cdi'" "the mode"

# The medians and what they tell (see create_rounds.py for how the commands take turns).
on_host python3 "$(dirname "$0")/create_rounds.py" "CDI-mode create" "$runs" "$E2E_TMP" "$bundle" \
  "$id" "$runc" "$RUNC_ROOT" "$SHIM" "$CTK"
