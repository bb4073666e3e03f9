#!/usr/bin/env bash
# Legacy injection seen from inside a real runc container: on a two-device simulated host, a
# container created through vxu-container-runtime with VXU_VISIBLE_DEVICES=1 gets device 1's
# DRM nodes and the compute nodes with the host's numbers and working device-cgroup access, the
# read-only tarvex mount and its /opt link, device 1's PCI sysfs directory and by-path links, the
# udev groups, CAP_SYS_RAWIO and no seccomp profile, AppArmor profile or ZMR runtime hook. The
# tracker records the container, and deleting the container releases it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

real_before=$(real_tracker_files)
host_build "$E2E_TMP/host" --devices 2
toolkit_config
card=$(echo "$SIMHOST_CARD_NODES" | cut -d' ' -f2)
render=$(echo "$SIMHOST_RENDER_NODES" | cut -d' ' -f2)
bus=$(echo "$SIMHOST_BUS_IDS" | cut -d' ' -f2)
other_bus=$(echo "$SIMHOST_BUS_IDS" | cut -d' ' -f1)
sysfs_dir=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pci_devices"][1]["sysfs_dir"])' "$HOST/host.json")
other_sysfs_dir=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pci_devices"][0]["sysfs_dir"])' "$HOST/host.json")

assert_eq "VXU Tracker has been enabled" "$(ctk vxu-tracker enable)" "enabling the tracker"

bundle=$E2E_TMP/bundle
host_bundle "$bundle" VXU_VISIBLE_DEVICES=1
# What the stable modifier must take away: without it runc would fail on the missing prestart
# hook and the container would run under a seccomp filter.
e2e_json_edit "$bundle/config.json" "
spec['hooks'] = {'prestart': [{'path': '/usr/bin/zmr-container-runtime-hook', 'args': ['zmr-container-runtime-hook', 'prestart']}]}
spec['linux']['seccomp'] = {'defaultAction': 'SCMP_ACT_ALLOW', 'architectures': ['SCMP_ARCH_X86_64'],
                            'syscalls': [{'names': ['swapon'], 'action': 'SCMP_ACT_ERRNO'}]}
spec['process']['apparmorProfile'] = 'vxu-e2e-unconfined'"
id=vxu-e2e-legacy-$$
shim_start "$id" "$bundle"
# The tracker's report goes to the shim's log: the shim's standard output is the container's.
assert_eq "" "$(cat "$bundle/create.out")" "the shim's standard output"
assert_contains "$(cat "$bundle/create.log")" 'msg="VXUs [1] allocated"' "the shim's log"
# The discoverers are asked once per create: each node is reported, skipped or selected once.
assert_eq "" "$(grep -o -e 'msg="charDevices: [^"]*"' -e 'msg="Skipping device [^"]*"' \
  -e 'msg="Selecting [^"]*"' "$bundle/create.log" | sort | uniq -d)" "log lines given twice"

# --- the rewritten specification ----------------------------------------------------------------
assert_eq "false" "$(spec_value "$bundle" "'seccomp' in spec['linux']")" "seccomp in config.json"
assert_eq '""' "$(spec_value "$bundle" "spec['process'].get('apparmorProfile', '')")" "AppArmor profile"
assert_eq '[]' "$(spec_value "$bundle" "spec['hooks']['prestart']")" "prestart hooks"
assert_eq "[{\"path\": \"$CTK\", \"args\": [\"vxu-ctk\", \"vxu-tracker\", \"release\", \"$id\"]}]" \
  "$(spec_value "$bundle" "spec['hooks']['poststop']")" "poststop hook"
# The links of tarvex and of the by-path directory come from one create-symlinks hook, in order.
assert_eq "[\"vxu-ctk\", \"hook\", \"create-symlinks\", \"--link\", \"/usr/local/tarvex::/opt/tarvex\"]" \
  "$(spec_value "$bundle" "[h['args'][:5] for h in spec['hooks']['createContainer']][0]")" \
  "the createContainer hook"
assert_eq 1 "$(spec_value "$bundle" "len(spec['hooks']['createContainer'])")" "createContainer hooks"

# --- what the container sees ---------------------------------------------------------------------
ls_dri=$(in_container "$id" ls /dev/dri)
assert_eq "by-path
$(basename "$card")
$(basename "$render")" "$ls_dri" "/dev/dri in the container"
for node in /dev/kfd /dev/mkfd "$card" "$render"; do
  host_numbers=$(stat -c '%F %t:%T' "$HOST$node")
  assert_eq "$node $host_numbers" "$(in_container "$id" stat -c '%n %F %t:%T' "$node")" "$node"
  # A fake node has no driver: ENXIO when the device cgroup lets the open through, EPERM if not.
  opened=$(in_container "$id" head -c1 "$node" || true)
  assert_contains "$opened" "No such device or address" "opening $node"
done
assert_contains "$(in_container "$id" head -c1 /dev/dri/card0 || true)" "No such file" \
  "device 0's card node"

mounts=$(in_container "$id" cat /proc/mounts)
tarvex_mount=$(echo "$mounts" | awk '$2 == "/usr/local/tarvex" {print $4}')
[[ ",$tarvex_mount," == *,ro,* ]] || fail "tarvex not mounted read-only: [$tarvex_mount]"
assert_eq "6.2.1" "$(in_container "$id" cat /usr/local/tarvex/share/tarvex/version)" "tarvex content"
assert_contains "$(in_container "$id" sh -c "echo x >/usr/local/tarvex/x" || true)" "Read-only file system" \
  "writing into tarvex"
assert_eq "/usr/local/tarvex" "$(in_container "$id" readlink /opt/tarvex)" "/opt/tarvex link"
echo "$mounts" | awk '{print $2}' | grep -qx "$sysfs_dir" || fail "$sysfs_dir is not mounted: $mounts"
if echo "$mounts" | awk '{print $2}' | grep -qx "$other_sysfs_dir"; then
  fail "device 0's sysfs directory is mounted"
fi

links=$(in_container "$id" sh -c 'for l in /dev/dri/by-path/*; do echo "$l -> $(readlink "$l")"; done')
assert_eq "/dev/dri/by-path/pci-$bus-card -> ../$(basename "$card")
/dev/dri/by-path/pci-$bus-render -> ../$(basename "$render")" "$links" "by-path links"
assert_not_contains "$links" "$other_bus" "by-path links"

groups=" $(in_container "$id" id -G) "
assert_contains "$groups" " $SIMHOST_VIDEO_GID " "supplementary groups"
assert_contains "$groups" " $SIMHOST_KFD_GID " "supplementary groups"
status=$(in_container "$id" cat /proc/self/status)
bounding=$(echo "$status" | awk '/^CapBnd:/ {print $2}')
(((0x$bounding >> 17) & 1)) || fail "CAP_SYS_RAWIO not in the bounding set: $bounding"
assert_eq "0" "$(echo "$status" | awk '/^Seccomp:/ {print $2}')" "seccomp mode"

# --- the tracker ---------------------------------------------------------------------------------
assert_eq "0: 1:$id" "$(tracker_holders)" "holders while the container lives"
status_table=$(ctk vxu-tracker status)
row=$(echo "$status_table" | grep '^1 ')
assert_contains "$row" "$(echo "$SIMHOST_UUIDS" | cut -d' ' -f2)" "status row of device 1"
assert_contains "$row" "$id" "status row of device 1"
assert_contains "$(echo "$status_table" | grep '^0 ')" "None" "status row of device 0"

shim_delete "$id"
assert_eq "0: 1:" "$(tracker_holders)" "holders after delete"
assert_not_contains "$(ctk vxu-tracker status)" "$id" "status after delete"
assert_eq "$real_before" "$(real_tracker_files)" "tracker files in the real /var/log"
echo "PASS: legacy injection of VXU_VISIBLE_DEVICES=1"
