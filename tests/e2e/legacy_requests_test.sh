#!/usr/bin/env bash
# The forms of a legacy device request, each through vxu-container-runtime and the real runc on a
# two-device simulated host with the tracker enabled: ZMR_VISIBLE_DEVICES, all, none, a PCI bus
# identifier, a duplicated index, "0,void", ZMR_MOFED; the tracker reserves exactly the devices
# that are injected, once each, with the release hook whenever it reserved any. The requests that
# fail the create (a device the host does not have, an exclusive device held by another container
# in any of the request forms): exit status 1, the container's earlier grants given back,
# config.json unchanged to the byte, no container made; a runc that fails after the reservation
# (its clean-up releases it); the mode "auto"; and a partitioned host, where the tracker's index of
# an injected PCI device differs from the request's.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

real_before=$(real_tracker_files)
host_build "$E2E_TMP/host" --devices 2
toolkit_config
read -r card0 card1 <<<"$SIMHOST_CARD_NODES"
read -r render0 render1 <<<"$SIMHOST_RENDER_NODES"
read -r bus0 bus1 <<<"$SIMHOST_BUS_IDS"
ctk vxu-tracker enable >/dev/null

dri_of() { in_container "$1" sh -c 'ls /dev/dri 2>/dev/null | tr "\n" " "; ls /dev | grep kfd | tr "\n" " "'; }
names() { local n out=""; for n in "$@"; do out+="$(basename "$n") "; done; echo "$out"; }
release_hooks() { spec_value "$1" "[h['args'] for h in spec.get('hooks', {}).get('poststop', [])]"; }
by_path_links() {
  spec_value "$1" "[a for h in spec.get('hooks', {}).get('createContainer', []) for a in h['args'] if 'by-path' in a]"
}

# request_case NAME ENTRY WANT-DRI WANT-HOLDERS-WHILE-RUNNING: a container asking with ENTRY gets
# exactly WANT-DRI (ls /dev/dri, then the kfd nodes) while the tracker shows WANT-HOLDERS.
request_case() {
  local name=$1 entry=$2 want_dri=$3 want_holders=$4
  local bundle=$E2E_TMP/$name id=vxu-e2e-$name-$$
  host_bundle "$bundle" "$entry"
  shim_start "$id" "$bundle"
  assert_eq "$want_dri" "$(dri_of "$id")" "$name: devices in the container"
  assert_eq "$want_holders" "$(tracker_holders)" "$name: holders while the container runs"
  CASE_ID=$id CASE_BUNDLE=$bundle
}

# --- ZMR_VISIBLE_DEVICES=0: injected and reserved like VXU_VISIBLE_DEVICES ------------------------
request_case zmr0 ZMR_VISIBLE_DEVICES=0 "by-path $(names "$card0" "$render0")kfd mkfd " "0:vxu-e2e-zmr0-$$ 1:"
assert_eq "[[\"vxu-ctk\", \"vxu-tracker\", \"release\", \"$CASE_ID\"]]" "$(release_hooks "$CASE_BUNDLE")" \
  "zmr0: poststop hooks"
assert_eq "[\"../$(basename "$card0")::/dev/dri/by-path/pci-$bus0-card\", \"../$(basename "$render0")::/dev/dri/by-path/pci-$bus0-render\"]" \
  "$(by_path_links "$CASE_BUNDLE")" "zmr0: by-path links"
assert_eq "" "$(cat "$CASE_BUNDLE/create.out")" "zmr0: no tracker output"
shim_delete "$CASE_ID"
assert_eq "0: 1:" "$(tracker_holders)" "zmr0: holders after delete"

# --- VXU_VISIBLE_DEVICES=all: every device, all reserved ------------------------------------------
request_case all VXU_VISIBLE_DEVICES=all \
  "by-path $(names "$card0" "$card1" "$render0" "$render1")kfd mkfd " "0:vxu-e2e-all-$$ 1:vxu-e2e-all-$$"
assert_contains "$(cat "$CASE_BUNDLE/create.log")" 'msg="VXUs [0 1] allocated"' "all: tracker output"
assert_eq "" "$(cat "$CASE_BUNDLE/create.out")" "all: the container's output"
assert_eq "[[\"vxu-ctk\", \"vxu-tracker\", \"release\", \"$CASE_ID\"]]" "$(release_hooks "$CASE_BUNDLE")" \
  "all: poststop hooks"
shim_delete "$CASE_ID"
assert_eq "0: 1:" "$(tracker_holders)" "all: holders after delete"

# --- none: the common nodes only, no DRM node, no by-path hook, nothing reserved ------------------
request_case none ZMR_VISIBLE_DEVICES=none "kfd mkfd " "0: 1:"
assert_eq "[]" "$(by_path_links "$CASE_BUNDLE")" "none: by-path links"
assert_eq "[]" "$(release_hooks "$CASE_BUNDLE")" "none: poststop hooks"
assert_eq '"/usr/local/tarvex"' "$(in_container "$CASE_ID" readlink /opt/tarvex | python3 -c 'import json,sys; print(json.dumps(sys.stdin.read().strip()))')" \
  "none: /opt/tarvex link"
shim_delete "$CASE_ID"

# --- a PCI bus identifier selects that device, which is reserved by its index ----------------------
request_case bus "VXU_VISIBLE_DEVICES=$bus1" "by-path $(names "$card1" "$render1")kfd mkfd " "0: 1:vxu-e2e-bus-$$"
assert_contains "$(cat "$E2E_TMP/bus/create.log")" 'msg="ReserveVXUs 1"' "bus: the reservation"
shim_delete "$CASE_ID"

# --- a duplicated index is one device, reserved once: one release frees it -----------------------
request_case dup "VXU_VISIBLE_DEVICES=0,0, 0" "by-path $(names "$card0" "$render0")kfd mkfd " "0:vxu-e2e-dup-$$ 1:"
shim_delete "$CASE_ID"
assert_eq "0: 1:" "$(tracker_holders)" "dup: holders after delete"

# --- "0,void" asks for nothing: no device, no reservation, no hook --------------------------------
request_case void VXU_VISIBLE_DEVICES=0,void "" "0: 1:"
assert_eq "[]" "$(release_hooks "$CASE_BUNDLE")" "void: poststop hooks"
shim_delete "$CASE_ID"
assert_eq "0: 1:" "$(tracker_holders)" "void: holders after delete"

# --- ZMR_MOFED=enabled adds the InfiniBand nodes and CAP_IPC_LOCK; "Enabled" is not the word -----
mkdir -p "$HOST/dev/infiniband"
mknod "$HOST/dev/infiniband/uverbs0" c 231 192
mknod "$HOST/dev/infiniband/rdma_cm" c 10 58
host_bundle "$E2E_TMP/mofed-on" ZMR_VISIBLE_DEVICES=0 ZMR_MOFED=enabled
shim_start "vxu-e2e-mofed-on-$$" "$E2E_TMP/mofed-on"
assert_eq "rdma_cm uverbs0" "$(in_container "vxu-e2e-mofed-on-$$" ls /dev/infiniband | tr '\n' ' ' | sed 's/ $//')" \
  "mofed: InfiniBand nodes"
assert_not_contains "$(in_container "vxu-e2e-mofed-on-$$" head -c1 /dev/infiniband/rdma_cm || true)" \
  "Operation not permitted" "mofed: device cgroup access"
bounding=$(in_container "vxu-e2e-mofed-on-$$" cat /proc/self/status | awk '/^CapBnd:/ {print $2}')
(((0x$bounding >> 14) & 1)) || fail "mofed: CAP_IPC_LOCK not in the bounding set: $bounding"
shim_delete "vxu-e2e-mofed-on-$$"
host_bundle "$E2E_TMP/mofed-capital" ZMR_VISIBLE_DEVICES=0 ZMR_MOFED=Enabled
shim_start "vxu-e2e-mofed-capital-$$" "$E2E_TMP/mofed-capital"
assert_contains "$(in_container "vxu-e2e-mofed-capital-$$" ls /dev/infiniband || true)" "No such file" \
  "mofed: ZMR_MOFED=Enabled"
shim_delete "vxu-e2e-mofed-capital-$$"
rm -r "$HOST/dev/infiniband"

# failed_create NAME ENTRY...: a create through the shim that must fail before runc is started.
failed_create() {
  local name=$1
  shift
  local bundle=$E2E_TMP/$name
  host_bundle "$bundle" "$@"
  cp "$bundle/config.json" "$bundle/config.before"
  shim_create "vxu-e2e-$name-$$" "$bundle"
  assert_eq 1 "$(cat "$bundle/create.rc")" "$name: exit status of the shim"
  cmp -s "$bundle/config.before" "$bundle/config.json" || fail "$name: config.json was changed"
  if on_host runc --root "$RUNC_ROOT" state "vxu-e2e-$name-$$" >/dev/null 2>&1; then
    fail "$name: a container was made"
  fi
  CASE_BUNDLE=$bundle
}

# --- a device the host does not have: refused before anything is reserved ------------------------
failed_create outofrange VXU_VISIBLE_DEVICES=1,2
assert_eq "Released VXUs [] used by container vxu-e2e-outofrange-$$" "$(cat "$CASE_BUNDLE/create.out")" \
  "outofrange: the release on the failure path"
assert_eq "" "$(grep -o -e 'msg="Ignoring.*"' -e 'msg="VXUs.*"' -e 'msg="ReserveVXUs.*"' "$CASE_BUNDLE/create.log")" \
  "outofrange: tracker output in the shim's log"
assert_contains "$(cat "$CASE_BUNDLE/create.err")" \
  "failed to create ZMR Container Runtime: failed to construct OCI spec modifier: request device 2 not found" \
  "outofrange: the shim's error"
assert_eq "0: 1:" "$(tracker_holders)" "outofrange: holders after the failure"

failed_create zmroutofrange ZMR_VISIBLE_DEVICES=2
assert_contains "$(cat "$CASE_BUNDLE/create.err")" "request device 2 not found" "zmroutofrange: error"

# --- an exclusive device held by another container -----------------------------------------------
assert_eq "VXUs [1] have been made exclusive" "$(ctk vxu-tracker 1 exclusive)" "making device 1 exclusive"
holder=vxu-e2e-holder-$$
host_bundle "$E2E_TMP/holder" VXU_VISIBLE_DEVICES=1
shim_start "$holder" "$E2E_TMP/holder"
assert_eq "0: 1:$holder" "$(tracker_holders)" "holders with the exclusive holder"

failed_create busy VXU_VISIBLE_DEVICES=0,1
assert_eq "Released VXUs [0] used by container vxu-e2e-busy-$$" "$(cat "$CASE_BUNDLE/create.out")" \
  "busy: the release on the failure path"
assert_contains "$(cat "$CASE_BUNDLE/create.log")" 'msg="VXUs [0] allocated"' "busy: the shim's log"
assert_contains "$(cat "$CASE_BUNDLE/create.log")" 'msg="VXUs [1] are exclusive and already in use"' \
  "busy: the shim's log"
assert_contains "$(cat "$CASE_BUNDLE/create.err")" \
  "failed to reserve VXUs: VXUs [1] are exclusive and already in use" "busy: the shim's error"
assert_eq "0: 1:$holder" "$(tracker_holders)" "busy: holders after the refusal"
assert_contains "$(ctk vxu-tracker status | grep '^1 ')" "Exclusive" "device 1 stays exclusive"

# Every form that names device 1 is refused alike: spaced, duplicated, by bus identifier, and
# through ZMR_VISIBLE_DEVICES.
n=0
for entry in "VXU_VISIBLE_DEVICES= 1" "VXU_VISIBLE_DEVICES=1 " "VXU_VISIBLE_DEVICES=1,1" \
  "VXU_VISIBLE_DEVICES=$bus1" "ZMR_VISIBLE_DEVICES=1" "ZMR_VISIBLE_DEVICES=$bus1,1"; do
  n=$((n + 1))
  failed_create "busyform$n" "$entry"
  assert_contains "$(cat "$CASE_BUNDLE/create.err")" \
    "failed to reserve VXUs: VXUs [1] are exclusive and already in use" "$entry: the shim's error"
  assert_eq "0: 1:$holder" "$(tracker_holders)" "$entry: holders after the refusal"
done

shim_delete "$holder"
assert_eq "0: 1:" "$(tracker_holders)" "holders after the exclusive holder is deleted"
# The device is free again: a new container gets it.
host_bundle "$E2E_TMP/after" VXU_VISIBLE_DEVICES=1
shim_start "vxu-e2e-after-$$" "$E2E_TMP/after"
assert_eq "0: 1:vxu-e2e-after-$$" "$(tracker_holders)" "holders after a new reservation"
shim_delete "vxu-e2e-after-$$"

# --- runc fails after the shim reserved: runc's clean-up runs the poststop hook --------------------
host_bundle "$E2E_TMP/runcfails" VXU_VISIBLE_DEVICES=0
e2e_json_edit "$E2E_TMP/runcfails/config.json" "
spec['mounts'].append({'destination': '/missing', 'type': 'bind', 'source': '$E2E_TMP/no-such-dir', 'options': ['rbind']})"
shim_create "vxu-e2e-runcfails-$$" "$E2E_TMP/runcfails"
assert_eq 1 "$(cat "$E2E_TMP/runcfails/create.rc")" "runcfails: exit status"
assert_contains "$(cat "$E2E_TMP/runcfails/create.err")" "no-such-dir" "runcfails: runc's error"
assert_contains "$(cat "$E2E_TMP/runcfails/create.log")" 'msg="VXUs [0] allocated"' "runcfails: tracker output"
assert_eq "0: 1:" "$(tracker_holders)" "runcfails: holders after runc failed"

# --- the default mode "auto" takes a plain index request to legacy ---------------------------------
toolkit_config auto
request_case auto VXU_VISIBLE_DEVICES=1 "by-path $(names "$card1" "$render1")kfd mkfd " "0: 1:vxu-e2e-auto-$$"
assert_contains "$(cat "$E2E_TMP/auto/create.log")" "Auto-detected mode as 'legacy'" "auto: the shim's log"
shim_delete "$CASE_ID"
toolkit_config

# --- a partitioned host: PCI device 1 is VXU 2 for the tracker ------------------------------------
# Two devices of two partitions: each PCI directory holds the nodes of its first partition, and
# those are what a request for the PCI device injects and the tracker reserves.
host_build "$E2E_TMP/host-partitioned" --devices 2 --partitions 2
read -r pcard0 _ pcard2 _ <<<"$SIMHOST_CARD_NODES"
read -r prender0 _ prender2 _ <<<"$SIMHOST_RENDER_NODES"
ctk vxu-tracker enable >/dev/null
request_case partitioned VXU_VISIBLE_DEVICES=1 "by-path $(names "$pcard2" "$prender2")kfd mkfd " \
  "0: 1: 2:vxu-e2e-partitioned-$$ 3:"
shim_delete "$CASE_ID"
request_case partitionedall VXU_VISIBLE_DEVICES=all \
  "by-path $(names "$pcard0" "$pcard2" "$prender0" "$prender2")kfd mkfd " \
  "0:vxu-e2e-partitionedall-$$ 1: 2:vxu-e2e-partitionedall-$$ 3:"
shim_delete "$CASE_ID"
assert_eq "0: 1: 2: 3:" "$(tracker_holders)" "partitioned: holders after delete"

assert_eq "$real_before" "$(real_tracker_files)" "tracker files in the real /var/log"
echo "PASS: legacy device requests"
