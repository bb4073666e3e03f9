#!/usr/bin/env bash
# The device plugin against a fake kubelet on a simulated host of three PCI devices on two NUMA
# nodes, with the tracker enabled and VXU 1 exclusive, two replicas per shared VXU: the
# registration, the first list (exclusive once, shared twice, by unique id, with NUMA nodes),
# health within 2 s of a device node or sysfs directory going and coming back, the tracker's
# sharing followed live, the preferred allocation, Allocate's answer in each strategy put into a
# bundle so that the shim injects exactly those devices and the tracker holds them, refused
# requests, a kubelet restart that leads to a second registration, and SIGTERM.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
source "$E2E_DIR/device_plugin_lib.sh"

host_build "$E2E_TMP/host" --devices 3 --numa-nodes 2
toolkit_config
cat >>"$TOOLKIT_CONFIG" <<'EOF_CONFIG'

[vxu-device-plugin]
replicas = 2
EOF_CONFIG
read -r a b c < <(python3 -c '
import json, sys
print(" ".join(d["unique_id_hex"] for d in json.load(open(sys.argv[1]))["pci_devices"]))' "$HOST/host.json")
ctk vxu-tracker enable >/dev/null
ctk vxu-tracker 1 exclusive >/dev/null

kubelet_start
plugin_start

# --- registration and the first list ------------------------------------------------------------
register=$(kubelet_event register 1)
assert_eq '["v1beta1", "vxu-device-plugin.sock", "qo.com/vxu", true]' \
  "$(json_value "$register" '[v["version"], v["endpoint"], v["resource_name"], v["preferred"]]')" \
  "the registration"
assert_eq '[false, true]' "$(json_value "$(kubelet_event options 1)" '[v["pre_start_required"], v["preferred"]]')" \
  "the plugin's options"
assert_eq "$a::0:Healthy:0 $a::1:Healthy:0 $b:Healthy:1 $c::0:Healthy:0 $c::1:Healthy:0" \
  "$(list_summary "$(kubelet_event list 1)")" "the first list"

# --- health: a node, then the sysfs directory ----------------------------------------------------
# list_after N WANT WHAT COMMAND...: runs COMMAND; the Nth list must be WANT and come less than 2 s
# later.
list_after() {
  local n=$1 want=$2 what=$3 since list
  shift 3
  since=$(date +%s.%N)
  "$@"
  list=$(kubelet_event list "$n" 5)
  assert_eq "$want" "$(list_summary "$list")" "$what"
  python3 -c 'import json, sys; sys.exit(0 if json.loads(sys.argv[1])["time"] - float(sys.argv[2]) < 2 else 1)' "$list" "$since" ||
    fail "$what came more than 2 s after the change: $list (change at $since)"
}
healthy="$a::0:Healthy:0 $a::1:Healthy:0 $b:Healthy:1 $c::0:Healthy:0 $c::1:Healthy:0"
list_after 2 "$a::0:Healthy:0 $a::1:Healthy:0 $b:Healthy:1 $c::0:Unhealthy:0 $c::1:Unhealthy:0" \
  "the list without VXU 2's render node" rm "$HOST/dev/dri/renderD130"
assert_contains "$(cat "$E2E_TMP/plugin.log")" "device $c (VXU 2) is unhealthy" "the plugin's log"
list_after 3 "$healthy" "the list with the node back" mknod -m 0660 "$HOST/dev/dri/renderD130" c 226 130

sysfs_dir=$HOST$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["pci_devices"][0]["sysfs_dir"])' "$HOST/host.json")
# VXU 0 leaves the enumeration but stays listed, unhealthy. The tracker's record is no longer the
# host's: it refuses every container until a reset, and every VXU is advertised as shared.
list_after 4 "$b::0:Healthy:1 $b::1:Healthy:1 $c::0:Healthy:0 $c::1:Healthy:0 $a::0:Unhealthy:0 $a::1:Unhealthy:0" \
  "the list without VXU 0's sysfs entries" mv "$sysfs_dir/drm" "$sysfs_dir/drm.away"
assert_contains "$(cat "$E2E_TMP/plugin.log")" "vxu-tracker reset" "the plugin's log"
list_after 5 "$healthy" "the list with VXU 0 back" mv "$sysfs_dir/drm.away" "$sysfs_dir/drm"

# --- the preferred allocation ----------------------------------------------------------------------
all="$a::0,$a::1,$b,$c::0,$c::1"
assert_eq "[[\"$a::0\", \"$c::0\"]]" "$(plugin_call prefer "$all" "" 2)" "two of all: node 0, two VXUs"
assert_eq "[[\"$b\", \"$a::0\"]]" "$(plugin_call prefer "$all" "$b" 2)" "two with $b"

# --- Allocate's answer, put into a bundle ------------------------------------------------------------
answer=$(plugin_call allocate "$c::1,$a::0")
assert_eq '[{"envs": {"VXU_VISIBLE_DEVICES": "0,2"}, "annotations": {}, "cdi_devices": [], "mounts": 0, "devices": 0}]' \
  "$answer" "Allocate of two IDs"
bundle=$E2E_TMP/bundle
host_bundle "$bundle" "$(json_value "$answer" '"VXU_VISIBLE_DEVICES=" + v[0]["envs"]["VXU_VISIBLE_DEVICES"]')"
id=vxu-e2e-plugin-$$
shim_start "$id" "$bundle"
assert_eq "by-path card0 card2 renderD128 renderD130" \
  "$(in_container "$id" ls /dev/dri | sort | xargs)" "/dev/dri in the container"
assert_eq "0:$id 1: 2:$id" "$(tracker_holders)" "the tracker's holders"
shim_delete "$id"
assert_eq "0: 1: 2:" "$(tracker_holders)" "the tracker's holders after the delete"

# --- refused requests ---------------------------------------------------------------------------------
long=$(printf 'x%.0s' $(seq 64))
for request in "nope|unknown device IDs: [\"nope\"]" \
  "$b,$b|device IDs requested more than once: [\"$b\"]" \
  "$b::0|unknown device IDs: [\"$b::0\"]" \
  "$long|device IDs longer than 63 characters"; do
  refused=$(plugin_call allocate "${request%%|*}" || true)
  assert_contains "$(json_value "$refused" 'v["error"]')" "${request#*|}" "Allocate of ${request%%|*}"
  assert_eq "StatusCode.INVALID_ARGUMENT" "$(json_value "$refused" 'v["code"]')" "Allocate of ${request%%|*}"
done
assert_contains "$(cat "$E2E_TMP/plugin.log")" 'Allocate refused: unknown device IDs: [\"nope\"]' \
  "the plugin's log"

# --- the tracker's sharing, followed --------------------------------------------------------------
list_after 6 "$a::0:Healthy:0 $a::1:Healthy:0 $b::0:Healthy:1 $b::1:Healthy:1 $c::0:Healthy:0 $c::1:Healthy:0" \
  "the list once VXU 1 is shared" ctk vxu-tracker 1 shared

# --- a kubelet restart ---------------------------------------------------------------------------
kubelet_restart
register=$(kubelet_event register 2 15)
assert_eq "vxu-device-plugin.sock" "$(json_value "$register" 'v["endpoint"]')" "the second registration"
kubelet_event list 7 5 >/dev/null
[[ -S $PLUGIN_SOCKET ]] || fail "the plugin does not serve its socket again"
assert_contains "$(cat "$E2E_TMP/plugin.log")" "is gone (the kubelet restarted?): serving again" \
  "the plugin's log"

# --- the CDI strategies ----------------------------------------------------------------------------
plugin_stop
assert_eq 0 "$PLUGIN_STATUS" "the plugin's exit status on SIGTERM"
[[ ! -e $PLUGIN_SOCKET ]] || fail "the plugin left its socket"
# The specification with the tracker's hooks, so that the tracker holds CDI devices too.
ctk cdi generate --tracker --vxu-ctk-path "$CTK" --output /etc/cdi/qo.yaml 2>/dev/null ||
  fail "cdi generate failed"
toolkit_config_file "$TOOLKIT_CONFIG" cdi
for strategy in cdi-annotations cdi-cri; do
  plugin_start --strategy "$strategy" --replicas 2
  answer=$(plugin_call allocate "$c::1,$a::0")
  if [[ $strategy == cdi-annotations ]]; then
    assert_eq "{\"cdi.k8s.io/vxu-device-plugin\": \"qo.com/kpx=kpx-$a,qo.com/kpx=kpx-$c\"}" \
      "$(json_value "$answer" 'v[0]["annotations"]')" "the annotations"
    bundle=$E2E_TMP/bundle-$strategy
    host_bundle "$bundle"
    e2e_json_edit "$bundle/config.json" "spec['annotations'] = $(json_value "$answer" 'v[0]["annotations"]')"
  else
    assert_eq "[\"qo.com/kpx=kpx-$a\", \"qo.com/kpx=kpx-$c\"]" \
      "$(json_value "$answer" 'v[0]["cdi_devices"]')" "the CDI devices"
    # What a runtime that reads the CRI field does with the names: inject those CDI devices.
    bundle=$E2E_TMP/bundle-$strategy
    host_bundle "$bundle" "VXU_VISIBLE_DEVICES=$(json_value "$answer" '",".join(v[0]["cdi_devices"])')"
  fi
  id=vxu-e2e-plugin-$strategy-$$
  shim_start "$id" "$bundle"
  assert_eq "by-path card0 card2 renderD128 renderD130" \
    "$(in_container "$id" ls /dev/dri | sort | xargs)" "/dev/dri in the $strategy container"
  assert_eq "0:$id 1: 2:$id" "$(tracker_holders)" "the tracker's holders of the $strategy container"
  shim_delete "$id"
  assert_eq "0: 1: 2:" "$(tracker_holders)" "the tracker's holders after the delete"
  plugin_stop
  assert_eq 0 "$PLUGIN_STATUS" "the plugin's exit status on SIGTERM"
done
echo "PASS"
