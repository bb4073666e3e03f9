#!/usr/bin/env bash
# A real CDI reader takes the file that vxu-ctk cdi generate writes: Podman, asked for
# `--device qo.com/kpx=0` on a simulated two-device host, gives the container device 0's DRM nodes
# (not device 1's) and the common nodes, the environment of the common edits, the PCI directory
# and tarvex mounts, and runs the file's hooks: the by-path links, the tarvex link and the mode of
# /dev/dri. Podman's storage, run state and cgroups are private to the test.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
e2e_require "vxu-cdi-hook (build target)" test -x "$VXU_BIN/vxu-cdi-hook"

host_build "$E2E_TMP/host" --devices 2
read -r card0 card1 <<<"$SIMHOST_CARD_NODES"
read -r render0 render1 <<<"$SIMHOST_RENDER_NODES"
read -r bus0 bus1 <<<"$SIMHOST_BUS_IDS"
sysfs0=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['pci_devices'][0]['sysfs_dir'])" "$HOST/host.json")

ctk cdi generate --vxu-cdi-hook-path "$VXU_BIN/vxu-cdi-hook" \
  --output /etc/cdi/qo.yaml 2>"$E2E_TMP/generate.log" || fail "generate failed: $(cat "$E2E_TMP/generate.log")"

source "$E2E_DIR/podman_lib.sh"
podman_config runc

# The container's sysfs is the machine's, which lacks the simulated PCI directories that the
# specification mounts (a real host has them); a tmpfs over /sys/devices gives the mounts their
# targets.
podman_run() {
  podman_cmd run --rm "${PODMAN_RUN_OPTIONS[@]}" \
    --mount type=tmpfs,destination=/sys/devices,notmpcopyup "$@"
}

script='for n in /dev/dri/* /dev/kfd /dev/mkfd; do
  [ -c "$n" ] && { stat -c "node %n %t:%T" "$n"; head -c1 "$n" 2>&1 >/dev/null; }
done
echo "dri mode $(stat -c %a /dev/dri)"
for l in /dev/dri/by-path/*; do echo "link $l -> $(readlink "$l")"; done
echo "opt $(readlink /opt/tarvex)"
ls /usr/local/tarvex/lib
cat "$1/vendor" >/dev/null && echo "pci dir $1"
echo "VXU_VISIBLE_DEVICES=$VXU_VISIBLE_DEVICES"'
out=$(podman_run --device qo.com/kpx=0 --rootfs "$PODMAN_ROOTFS" sh -c "$script" sh "$sysfs0" 2>&1) ||
  fail "podman run failed: $out"
echo "$out"

assert_contains "$out" "node $card0 e2:$(stat -c %T "$HOST$card0")" "card node of device 0"
assert_contains "$out" "node $render0 e2:$(stat -c %T "$HOST$render0")" "render node of device 0"
assert_not_contains "$out" "node $card1 " "card node of device 1"
assert_not_contains "$out" "node $render1 " "render node of device 1"
assert_contains "$out" "node /dev/kfd ee:0" "kfd node"
assert_contains "$out" "node /dev/mkfd ef:0" "mkfd node"
assert_contains "$out" "No such device or address" "device cgroup access"
assert_not_contains "$out" "Operation not permitted" "device cgroup access"
assert_contains "$out" "dri mode 755" "chmod hook"
assert_contains "$out" "link /dev/dri/by-path/pci-$bus0-card -> ../${card0##*/}" "card by-path link"
assert_contains "$out" "link /dev/dri/by-path/pci-$bus0-render -> ../${render0##*/}" "render by-path link"
assert_not_contains "$out" "pci-$bus1" "links of device 1"
assert_contains "$out" "opt /usr/local/tarvex" "tarvex link hook"
assert_contains "$out" "libtarvex64.so.1" "tarvex mount"
assert_contains "$out" "pci dir $sysfs0" "PCI directory mount"
assert_contains "$out" "VXU_VISIBLE_DEVICES=void" "environment of the common edits"

# Every device at once through the merged device.
out=$(podman_run --device qo.com/kpx=all --rootfs "$PODMAN_ROOTFS" sh -c "$script" sh "$sysfs0" 2>&1) ||
  fail "podman run of all failed: $out"
assert_contains "$out" "node $card1 " "card node of device 1 in all"
assert_contains "$out" "link /dev/dri/by-path/pci-$bus1-card -> ../${card1##*/}" "links of all"
echo "PASS"
