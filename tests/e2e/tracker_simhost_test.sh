#!/usr/bin/env bash
# The tracker on a simulated host, through the host's own paths and device enumeration: unique ids
# name all partitions of a device, the state records each partition's type and unique id, and a
# host whose devices changed blocks reservations until the tracker is reset.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
DRIVER=${VXU_BUILD_DIR:?}/test-bin/vxu_tracker_driver
e2e_require "vxu_tracker_driver (build target)" test -x "$DRIVER"

before=$(real_tracker_files)

host_build "$E2E_TMP/host" --devices 2 --partitions 2
host_field() { python3 -c "import json, sys; h = json.load(open('$HOST/host.json')); print($1)"; }

# The second PCI device's unique id, typed in upper case and without "0x", names its two partitions.
second_id=$(host_field 'h["pci_devices"][1]["unique_id_hex"][2:].upper()')
out=$(on_host "$DRIVER" enable reserve "$second_id" ctr-a 2>&1)
assert_contains "$out" "VXUs [2 3] allocated" "reservation by unique id"
python3 - "$HOST" <<'PY' || fail "state file does not describe the simulated devices"
import json, sys
root = sys.argv[1]
host, state = json.load(open(root + "/host.json")), json.load(open(root + "/var/log/vxu-tracker.json"))
assert state["enabled"] is True
for vxu in host["vxus"]:
    status, info = state["vxusStatus"][str(vxu["index"])], state["vxusInfo"][str(vxu["index"])]
    assert status["uuid"] == vxu["uuid"], (status, vxu)
    assert status["partitionType"] == vxu["partition_type"] == info["PartitionType"], (status, vxu)
    assert info["DrmDevices"] == vxu["drm_devices"], (info, vxu)
    assert status["containerIds"] == (["ctr-a"] if vxu["index"] in (2, 3) else []), status
PY

# The same host with one PCI device fewer: the recorded devices no longer match.
SMALLER=$E2E_TMP/smaller
"$SIMHOST" build "$SMALLER" --devices 1 --partitions 2
cp -a "$HOST/var/log/." "$SMALLER/var/log/"
on_smaller() { "$SIMHOST" run "$SMALLER" -- "$@"; }
status=0
out=$(on_smaller "$DRIVER" status reserve 0 ctr-b 2>&1) || status=$?
assert_eq 1 "$status" "reservation on a changed host"
assert_contains "$out" "VXUs info is invalid. Please reset VXU Tracker." "status on a changed host"
assert_contains "$out" "error: VXUs info is invalid, Please reset VXU Tracker." "reservation error"
out=$(on_smaller "$DRIVER" reset reserve 0 ctr-b 2>&1)
assert_contains "$out" "VXU Tracker has been reset" "reset"
assert_contains "$out" "VXUs [0] allocated" "reservation after the reset"

assert_eq "$before" "$(real_tracker_files)" "tracker files in the real /var/log"
echo "PASS: tracker on a simulated host"
