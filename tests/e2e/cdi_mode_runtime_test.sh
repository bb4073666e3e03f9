#!/usr/bin/env bash
# The CDI mode through vxu-container-runtime and the real runc, on a simulated two-device host in
# mode "auto": VXU_VISIBLE_DEVICES=qo.com/kpx=1 selects the CDI mode and injects device 1 from the
# file that vxu-ctk cdi generate wrote (nodes, by-path links, /dev/dri mode, PCI directory, the
# common edits with VXU_VISIBLE_DEVICES=void) and the tracker's release hook; the automatic kind
# runtime.qo.com/kpx needs no file; mixed and unknown requests fail the create.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

real_before=$(real_tracker_files)
host_build "$E2E_TMP/host" --devices 2
toolkit_config auto
read -r card0 card1 <<<"$SIMHOST_CARD_NODES"
read -r render0 render1 <<<"$SIMHOST_RENDER_NODES"
read -r bus0 bus1 <<<"$SIMHOST_BUS_IDS"
sysfs_dir() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pci_devices"][int(sys.argv[2])]["sysfs_dir"])' "$HOST/host.json" "$1"; }
sysfs0=$(sysfs_dir 0)
sysfs1=$(sysfs_dir 1)

host_cdi_spec

# what_container_sees ID: the container's character nodes, /dev/dri mode and links, environment,
# tarvex link and mounted PCI directories, one fact per line.
what_container_sees() {
  in_container "$1" sh -c '
for n in /dev/dri/* /dev/kfd /dev/mkfd; do [ -c "$n" ] && echo "node $n"; done
echo "dri mode $(stat -c %a /dev/dri 2>&1)"
for l in /dev/dri/by-path/*; do [ -L "$l" ] && echo "link $l -> $(readlink "$l")"; done
echo "env VXU_VISIBLE_DEVICES=$VXU_VISIBLE_DEVICES"
echo "opt $(readlink /opt/tarvex)"
grep -o " /sys/devices/pci[^/ ]*/[^ ]*" /proc/mounts | sed "s/^ /mount /"'
}

# --- a device of the generated file --------------------------------------------------------------
bundle=$E2E_TMP/file
host_bundle "$bundle" VXU_VISIBLE_DEVICES=qo.com/kpx=1
id=vxu-e2e-cdi-file-$$
shim_start "$id" "$bundle"
assert_contains "$(cat "$E2E_TMP/shim.log")" "Auto-detected mode as 'cdi'" "the shim's mode"
assert_eq "" "$(cat "$bundle/create.out")" "the shim's standard output (no tracker)"
seen=$(what_container_sees "$id")
assert_eq "node $card1
node $render1
node /dev/kfd
node /dev/mkfd
dri mode 755
link /dev/dri/by-path/pci-$bus1-card -> ../${card1##*/}
link /dev/dri/by-path/pci-$bus1-render -> ../${render1##*/}
env VXU_VISIBLE_DEVICES=void
opt /usr/local/tarvex
mount $sysfs1" "$seen" "the container of qo.com/kpx=1"
assert_contains "$(in_container "$id" head -c1 "$card1" || true)" "No such device or address" \
  "device cgroup access to $card1"
assert_eq "[[\"vxu-ctk\", \"vxu-tracker\", \"release\", \"$id\"]]" \
  "$(spec_value "$bundle" "[h['args'] for h in spec['hooks'].get('poststop', [])]")" "poststop hooks"
assert_eq '["vxu-ctk", "hook", "create-symlinks"]' \
  "$(spec_value "$bundle" "[h['args'][:3] for h in spec['hooks']['createContainer']][0]")" \
  "the hooks run vxu-ctk hook"
[[ ! -s "$HOST/var/log/vxu-tracker.json" ]] || assert_eq "0: 1:" "$(tracker_holders)" "tracker holders"
shim_delete "$id"

# --- the automatic kind: no file is read ---------------------------------------------------------
mv "$HOST/etc/cdi/qo.yaml" "$E2E_TMP/qo.yaml"
printf 'kind: [\n' >"$HOST/etc/cdi/broken.yaml"
bundle=$E2E_TMP/automatic
host_bundle "$bundle" VXU_VISIBLE_DEVICES=runtime.qo.com/kpx=all
id=vxu-e2e-cdi-auto-$$
shim_start "$id" "$bundle"
seen=$(what_container_sees "$id")
assert_eq "node $card0
node $card1
node $render0
node $render1
node /dev/kfd
node /dev/mkfd
dri mode 755
link /dev/dri/by-path/pci-$bus0-card -> ../${card0##*/}
link /dev/dri/by-path/pci-$bus0-render -> ../${render0##*/}
link /dev/dri/by-path/pci-$bus1-card -> ../${card1##*/}
link /dev/dri/by-path/pci-$bus1-render -> ../${render1##*/}
env VXU_VISIBLE_DEVICES=void
opt /usr/local/tarvex
mount $sysfs0
mount $sysfs1" "$seen" "the container of runtime.qo.com/kpx=all"
assert_not_contains "$(cat "$E2E_TMP/shim.log")" "broken.yaml" "the shim's log"
shim_delete "$id"

bundle=$E2E_TMP/common
host_bundle "$bundle" VXU_VISIBLE_DEVICES=runtime.qo.com/kpx=0
id=vxu-e2e-cdi-common-$$
shim_start "$id" "$bundle"
seen=$(what_container_sees "$id")
assert_contains "$seen" "node /dev/kfd" "common nodes"
assert_contains "$seen" "env VXU_VISIBLE_DEVICES=void" "common environment"
assert_not_contains "$seen" "/dev/dri/card" "DRM nodes for runtime.qo.com/kpx=0"
shim_delete "$id"

# --- failing requests ----------------------------------------------------------------------------
failed() {
  local name=$1 request=$2 error=$3
  local bundle=$E2E_TMP/$name
  host_bundle "$bundle" "VXU_VISIBLE_DEVICES=$request"
  cp "$bundle/config.json" "$bundle/config.before"
  shim_create "vxu-e2e-cdi-$name-$$" "$bundle"
  assert_eq 1 "$(cat "$bundle/create.rc")" "$name: exit status of the shim"
  cmp -s "$bundle/config.before" "$bundle/config.json" || fail "$name: config.json was changed"
  assert_contains "$(cat "$bundle/create.err")" "$error" "$name: the shim's error"
}
failed mixed "runtime.qo.com/kpx=all,qo.com/kpx=0" \
  "failed to construct OCI spec modifier: requesting a CDI device with vendor 'runtime.qo.com' is not supported when requesting other CDI devices"
mv "$E2E_TMP/qo.yaml" "$HOST/etc/cdi/qo.yaml"
failed unknown "qo.com/kpx=7" "failed to inject CDI devices: "
assert_contains "$(cat "$E2E_TMP/shim.log")" "could not resolve CDI devices: [qo.com/kpx=7]" "warning"

assert_eq "$real_before" "$(real_tracker_files)" "tracker files in the real /var/log"
echo "PASS: CDI mode through the shim"
