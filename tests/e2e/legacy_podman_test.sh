#!/usr/bin/env bash
# A real engine in front of the shim: Podman, told to use vxu-container-runtime as its OCI
# runtime, runs a container with -e VXU_VISIBLE_DEVICES=0 on a two-device simulated host. The
# container sees device 0's nodes with working device-cgroup access and its by-path links, the
# tracker records it while it runs, and Podman's removal (--rm) releases it through the poststop
# hook. Storage, run state and cgroups are private to the test.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

real_before=$(real_tracker_files)
host_build "$E2E_TMP/host" --devices 2
# Podman gives the runtime a cleaned environment without XDG_CONFIG_HOME: the configuration is
# where a host keeps it, the simulated host's /etc.
toolkit_config_file "$HOST/etc/vxu-container-runtime/config.toml"
read -r card0 card1 <<<"$SIMHOST_CARD_NODES"
read -r render0 _ <<<"$SIMHOST_RENDER_NODES"
read -r bus0 _ <<<"$SIMHOST_BUS_IDS"
ctk vxu-tracker enable >/dev/null

source "$E2E_DIR/podman_lib.sh"
podman_config vxu "$SHIM"

name=vxu-e2e-podman-$$
e2e_on_exit "podman_cmd rm --force --time 0 $name >/dev/null 2>&1"

# The host's /sys is bound in, as in the runc bundles: this machine's own sysfs lacks the
# simulated PCI directories that the shim mounts.
id=$(podman_cmd run --detach --name "$name" "${PODMAN_RUN_OPTIONS[@]}" \
  --volume /sys:/sys:ro -e VXU_VISIBLE_DEVICES=0 --rootfs "$PODMAN_ROOTFS" sleep 300) ||
  fail "podman run failed: $id"
# The runtime knows the container by Podman's identifier, not by its name.
assert_eq "0:$id 1:" "$(tracker_holders)" "holders while the container runs"

script='ls /dev/dri; for n in /dev/kfd "$@"; do stat -c "%n %F %t:%T" "$n"; head -c1 "$n" 2>&1 >/dev/null; done
for l in /dev/dri/by-path/*; do echo "$l -> $(readlink "$l")"; done'
out=$(podman_cmd exec "$name" sh -c "$script" sh "$card0" "$render0" 2>&1) || fail "podman exec failed: $out"
echo "$out"
assert_contains "$out" "by-path
$(basename "$card0")
$(basename "$render0")
/dev/kfd" "/dev/dri in the container"
for node in "$card0" "$render0"; do
  assert_contains "$out" "$node character special file $(stat -c '%t:%T' "$HOST$node")" "$node"
done
assert_contains "$out" "/dev/kfd character special file $(stat -c '%t:%T' "$HOST/dev/kfd")" "/dev/kfd"
assert_contains "$out" "No such device or address" "device cgroup access"
assert_not_contains "$out" "Operation not permitted" "device cgroup access"
assert_not_contains "$out" "$(basename "$card1")" "device 1's nodes"
assert_contains "$out" "/dev/dri/by-path/pci-$bus0-card -> ../$(basename "$card0")" "by-path link"
# The container printed nothing: the tracker's report went to the shim's log, not into the
# container's output.
assert_eq "" "$(podman_cmd logs "$name" 2>&1)" "the container's log"
assert_contains "$(cat "$E2E_TMP/shim.log")" 'msg="VXUs [0] allocated"' "the shim's log"

podman_cmd rm --force --time 0 "$name" >/dev/null || fail "podman rm failed"
assert_eq "0: 1:" "$(tracker_holders)" "holders after podman removed the container"
assert_eq "$real_before" "$(real_tracker_files)" "tracker files in the real /var/log"
echo "PASS: Podman with the shim injects VXU_VISIBLE_DEVICES=0"
