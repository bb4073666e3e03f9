#!/usr/bin/env bash
# What the runtime shim costs a container's whole life when it is an engine's default runtime: on
# a simulated host of 16 devices (legacy mode, tracker enabled, log at info), create + start +
# wait + delete of a busybox container that runs `true`, through runc alone and through the shim,
# in interleaved rounds (see lifecycle_rounds.py), each row as a ratio of medians:
#   - the shim, nothing requested / runc alone;
#   - the shim, 2 devices (VXU_VISIBLE_DEVICES=2,5) / runc with the devices that the shim writes
#     into config.json, written in by hand, and no hooks;
#   - `state` of a running container through the shim / through a static program on the C library
#     that only executes runc.
#   VXU_BIN=<build>/bin bash bench/lifecycle.sh [RUNS]
# The bundles are on a tmpfs, as an engine's are under /run (VXU_BENCH_BUNDLES=disk puts them on
# the disk). Needs root, runc, busybox-static, a C compiler and python3.
set -euo pipefail
runs=${1:-40}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"

bench_legacy_host
runc=$(command -v runc)

host_bundle_home "$E2E_TMP/run"
# lifecycle_bundle NAME ENTRY...: a bundle whose container runs `true`.
lifecycle_bundle() {
  local dir=$E2E_TMP/run/$1
  shift
  host_bundle "$dir" "$@"
  e2e_json_edit "$dir/config.json" "spec['process']['args'] = ['true']"
  cp "$dir/config.json" "$E2E_TMP/$(basename "$dir").json"
}
lifecycle_bundle plain
lifecycle_bundle devices VXU_VISIBLE_DEVICES=2,5
# The devices written in by hand: config.json as the shim leaves it, without its hooks.
id=vxu-bench-lifecycle-$$
e2e_on_exit "'$SIMHOST' run '$HOST' -- '$runc' --root '$RUNC_ROOT' delete --force '$id' >/dev/null 2>&1"
shim_create "$id" "$E2E_TMP/run/devices"
[[ "$(cat "$E2E_TMP/run/devices/create.rc")" == 0 ]] ||
  fail "create through the shim: $(cat "$E2E_TMP/run/devices/create.err")"
on_host "$runc" --root "$RUNC_ROOT" delete --force "$id"
ctk vxu-tracker release "$id" >/dev/null 2>&1 || true
mkdir -p "$E2E_TMP/run/by-hand"
cp "$E2E_TMP/run/devices/config.json" "$E2E_TMP/by-hand.json"
e2e_json_edit "$E2E_TMP/by-hand.json" "spec.pop('hooks', None)"
cp -a "$E2E_TMP/run/devices/rootfs" "$E2E_TMP/run/by-hand/rootfs"

# The floor of a wrapper for `state`: a static program on the C library that only executes runc.
cat >"$E2E_TMP/wrapper.c" <<C
#include <unistd.h>
int main(int argc, char** argv) { (void)argc; argv[0] = "$runc"; execv("$runc", argv); return 127; }
C
cc -O2 -static -o "$E2E_TMP/wrapper" "$E2E_TMP/wrapper.c"
# A running container for `state`.
sleeper=$E2E_TMP/run/sleeper
host_bundle "$sleeper"
e2e_on_exit "'$SIMHOST' run '$HOST' -- '$runc' --root '$RUNC_ROOT' delete --force vxu-bench-state-$$ >/dev/null 2>&1"
on_host "$runc" --root "$RUNC_ROOT" run --detach --bundle "$sleeper" "vxu-bench-state-$$" >/dev/null

on_host python3 "$(dirname "$0")/lifecycle_rounds.py" "$runs" "$E2E_TMP" "$runc" "$RUNC_ROOT" \
  "$SHIM" "$E2E_TMP/wrapper" "vxu-bench-state-$$" "$id"
assert_eq "$(printf "%s: " $(seq 0 15 | sort) | sed "s/ $//")" "$(tracker_holders)" \
  "holders after the last delete"
