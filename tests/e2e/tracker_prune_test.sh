#!/usr/bin/env bash
# A reservation left behind by an engine that was killed with its container, before the poststop
# hook could release it (its runtime's state root, a tmpfs of the engine's, went with it): the
# refusal of the next container names the holder and `prune`; `prune --dry-run` names it and
# changes nothing; `prune` releases it and keeps the reservations of a running container and of a
# holder whose runtime is not known; the device is then free.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
DRIVER=${VXU_BUILD_DIR:?}/test-bin/vxu_tracker_driver
e2e_require "vxu_tracker_driver (build target)" test -x "$DRIVER"
e2e_require "runc" command -v runc

real_before=$(real_tracker_files)
host_build "$E2E_TMP/host" --devices 3
toolkit_config
ctk vxu-tracker enable >/dev/null
ctk vxu-tracker 0 exclusive >/dev/null
host_bundle_home "$E2E_TMP/run"
runc=$(on_host sh -c 'command -v runc')

# The engine that dies: its own runc root, its container holding the exclusive device 0.
engine_root=$E2E_TMP/engine-runc
host_bundle "$E2E_TMP/run/stale" VXU_VISIBLE_DEVICES=0
e2e_on_exit "e2e_reap_cgroup stale"
shim --root "$engine_root" create --bundle "$E2E_TMP/run/stale" stale >/dev/null 2>&1 </dev/null ||
  fail "create of the engine's container"
shim --root "$engine_root" start stale || fail "start of the engine's container"
on_host runc --root "$engine_root" kill stale KILL
for _ in $(seq 50); do
  on_host runc --root "$engine_root" state stale | grep -q '"status": "stopped"' && break
  sleep 0.1
done
rm -rf "$engine_root"

# A container that runs on, and a holder reserved by hand (its runtime unknown).
host_bundle "$E2E_TMP/run/alive" VXU_VISIBLE_DEVICES=1
shim_start alive "$E2E_TMP/run/alive"
on_host "$DRIVER" reserve 2 by-hand >/dev/null 2>&1 || fail "reservation by hand"
assert_eq "0:stale 1:alive 2:by-hand" "$(tracker_holders)" "holders before the prune"
python3 - "$HOST/var/log/vxu-tracker.json" "$runc" "$engine_root" "$RUNC_ROOT" <<'PY' ||
import json, sys
state, runc, engine_root, runc_root = json.load(open(sys.argv[1])), *sys.argv[2:]
assert state["containers"] == {"stale": {"runtime": runc, "root": engine_root},
                               "alive": {"runtime": runc, "root": runc_root}}, state["containers"]
PY
  fail "the runtimes recorded with the reservations"

host_bundle "$E2E_TMP/run/next" VXU_VISIBLE_DEVICES=0
shim_create next "$E2E_TMP/run/next"
assert_eq 1 "$(cat "$E2E_TMP/run/next/create.rc")" "create of a container asking for the held device"
assert_contains "$(cat "$E2E_TMP/run/next/create.err")" \
  'VXUs [0] are exclusive and already in use\nVXU 0 is held by container stale; if that container no longer exists, \"vxu-ctk vxu-tracker prune\" releases it\n' \
  "the refusal"

status=0
out=$(ctk vxu-tracker prune --dry-run 2>&1) || status=$?
assert_eq "0 Kept container by-hand: its runtime was not recorded when it reserved
Would release the VXUs used by container stale" "$status $out" "prune --dry-run"
assert_eq "0:stale 1:alive 2:by-hand" "$(tracker_holders)" "holders after the dry run"

status=0
out=$(ctk vxu-tracker prune 2>&1) || status=$?
assert_eq "0 Kept container by-hand: its runtime was not recorded when it reserved
Released VXUs [0] used by container stale" "$status $out" "prune"
assert_eq "0: 1:alive 2:by-hand" "$(tracker_holders)" "holders after the prune"

shim_create next "$E2E_TMP/run/next"
assert_eq 0 "$(cat "$E2E_TMP/run/next/create.rc")" "create once the stale holder was pruned"
assert_eq "0:next 1:alive 2:by-hand" "$(tracker_holders)" "holders at the end"
assert_eq "$real_before" "$(real_tracker_files)" "the machine's own tracker files"
echo "PASS: tracker prune"
