#!/usr/bin/env bash
# What the runtime shim adds to `create` in legacy mode: on a simulated host of 8 devices, a
# bundle asking for 2 of them (VXU_VISIBLE_DEVICES=2,5, tracker enabled) is created through
# vxu-container-runtime and, as the baseline, the same bundle by runc directly. Before every
# timed run the container of the previous one is deleted (its poststop hook gives the devices
# back) and config.json is restored, so each run does one full create.
#   VXU_BIN=<build>/bin bash bench/legacy_create.sh [RUNS]
# Two more commands split the added time: runc on the bundle as the shim leaves it (the shim's
# own work is the difference to the shim), and the same without its createContainer hooks (the
# difference is what running the injected hooks costs runc).
# Needs root, runc, busybox-static and hyperfine. Prints the medians and the ratio.
set -euo pipefail
runs=${1:-200}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
e2e_require "hyperfine" command -v hyperfine
source "$E2E_DIR/legacy_lib.sh"

legacy_host "$E2E_TMP/host" --devices 8
legacy_config
# The shim's log at debug level would be part of the measurement; a host runs at info into a file.
sed -i 's/^log-level = .*/log-level = "info"/' "$XDG_CONFIG_HOME/vxu-container-runtime/config.toml"
ctk vxu-tracker enable >/dev/null

bundle=$E2E_TMP/bundle
legacy_bundle "$bundle" VXU_VISIBLE_DEVICES=2,5
cp "$bundle/config.json" "$E2E_TMP/plain.json"
id=vxu-bench-create-$$
runc=$(command -v runc)
shim_create="$LEGACY_SHIM --root $LEGACY_RUNC_ROOT create --bundle $bundle $id"
runc_create="$runc --root $LEGACY_RUNC_ROOT create --bundle $bundle $id"

# The bundle as the shim leaves it, for the third command.
legacy_create "$id" "$bundle"
[[ "$(cat "$bundle/create.rc")" == 0 ]] || fail "create through the shim: $(cat "$bundle/create.err")"
assert_contains "$(cat "$bundle/create.out")" "VXUs [2 5] allocated" "the reservation"
cp "$bundle/config.json" "$E2E_TMP/injected.json"
e2e_json_edit "$bundle/config.json" "del spec['hooks']['createContainer']"
cp "$bundle/config.json" "$E2E_TMP/injected-no-hooks.json"

# reset FILE: deletes the container (on the simulated host, like everything here) and puts FILE
# in place as config.json.
cat >"$E2E_TMP/reset" <<EOF
#!/bin/sh
$runc --root $LEGACY_RUNC_ROOT delete --force $id >/dev/null 2>&1
cp "\$1" $bundle/config.json
EOF
chmod +x "$E2E_TMP/reset"

on_host hyperfine --shell=none --warmup 10 --runs "$runs" --export-json "$E2E_TMP/create.json" \
  --prepare "$E2E_TMP/reset $E2E_TMP/plain.json" --command-name runc "$runc_create" \
  --prepare "$E2E_TMP/reset $E2E_TMP/plain.json" --command-name vxu-container-runtime "$shim_create" \
  --prepare "$E2E_TMP/reset $E2E_TMP/injected.json" --command-name "runc, injected bundle" "$runc_create" \
  --prepare "$E2E_TMP/reset $E2E_TMP/injected-no-hooks.json" --command-name "runc, injected, no hooks" \
  "$runc_create" \
  --cleanup "$E2E_TMP/reset $E2E_TMP/plain.json" >&2
assert_eq "0: 1: 2: 3: 4: 5: 6: 7:" "$(tracker_holders)" "holders after the last delete"

python3 - "$E2E_TMP/create.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
direct = results["runc"]["median"]
shim = results["vxu-container-runtime"]["median"]
injected = results["runc, injected bundle"]["median"]
no_hooks = results["runc, injected, no hooks"]["median"]
print(f"runc create median:                  {direct * 1e3:.3f} ms")
print(f"vxu-container-runtime create median: {shim * 1e3:.3f} ms")
print(f"runc create of the injected bundle:  {injected * 1e3:.3f} ms")
print(f"  the same without its hooks:        {no_hooks * 1e3:.3f} ms")
print(f"added median: {(shim - direct) * 1e3:.3f} ms; ratio shim/runc: {shim / direct:.3f}")
print(f"  the shim's own work:               {(shim - injected) * 1e3:.3f} ms")
print(f"  runc running the injected hooks:   {(injected - no_hooks) * 1e3:.3f} ms")
print(f"  runc's other work for the edits:   {(no_hooks - direct) * 1e3:.3f} ms")
PY
