#!/usr/bin/env bash
# What the runtime shim adds to `create` in legacy mode: on a simulated host of 16 devices, a
# bundle asking for 2 of them (VXU_VISIBLE_DEVICES=2,5, tracker enabled) is created through
# vxu-container-runtime and, as the baseline, the same bundle by runc directly. After every
# timed create its container is deleted (its poststop hook gives the devices back), and before
# each one config.json is restored, so each one is a full create.
#   VXU_BIN=<build>/bin [VXU_BEFORE_BIN=<older build>/bin] bash bench/legacy_create.sh [RUNS]
# More commands split the added time: the shim handing over to `true` instead of runc (its own
# work, against `true` itself and against the shim's `state` handed over to `true`, the start-up
# that every command pays), and runc on the bundle as the shim leaves it, with and without its
# createContainer hooks (what running the injected hooks and the other edits costs runc). With
# VXU_BEFORE_BIN, an older shim's own work is measured in the same run.
# The bundle is on a tmpfs, as an engine's is under /run (VXU_BENCH_BUNDLES=disk puts it on the
# disk); the tracker's state is on the disk, in the host's /var/log. Needs root, runc,
# busybox-static and python3. Prints the medians and the ratio.
set -euo pipefail
runs=${1:-200}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"

bench_legacy_host

host_bundle_home "$E2E_TMP/run"
bundle=$E2E_TMP/run/bundle
host_bundle "$bundle" VXU_VISIBLE_DEVICES=2,5
cp "$bundle/config.json" "$E2E_TMP/plain.json"
id=vxu-bench-create-$$
runc=$(command -v runc)
e2e_on_exit "'$SIMHOST' run '$HOST' -- '$runc' --root '$RUNC_ROOT' delete --force '$id' >/dev/null 2>&1"

# The bundle as the shim leaves it, with and without its hooks.
shim_create "$id" "$bundle"
[[ "$(cat "$bundle/create.rc")" == 0 ]] || fail "create through the shim: $(cat "$bundle/create.err")"
assert_contains "$(cat "$bundle/create.log")" "VXUs [2 5] allocated" "the reservation"
cp "$bundle/config.json" "$E2E_TMP/injected.json"
e2e_json_edit "$bundle/config.json" "del spec['hooks']['createContainer']"
cp "$bundle/config.json" "$E2E_TMP/injected-no-hooks.json"

# The medians and what they tell (see create_rounds.py for how the commands take turns).
on_host python3 "$(dirname "$0")/create_rounds.py" "legacy create" "$runs" "$E2E_TMP" "$bundle" \
  "$id" "$runc" "$RUNC_ROOT" "$SHIM" "$CTK"
assert_eq "$(printf "%s: " $(seq 0 15 | sort) | sed "s/ $//")" "$(tracker_holders)" \
  "holders after the last delete"
