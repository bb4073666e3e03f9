#!/usr/bin/env bash
# The simulated VXU host: inside its namespace the fixed host paths show the simulated devices, the
# device layer reads exactly the devices that host.json describes, and the real host's own entries
# stay usable; outside the namespace nothing changes. A 64-partition host builds in seconds.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

# What is tested here is the simulated host itself: its hosts are built and run by hand.
e2e_require_root
e2e_require "python3" test -x /usr/bin/python3
PROBE=${VXU_BUILD_DIR:?}/tests/simhost-probe
e2e_require "simhost-probe (build target)" test -x "$PROBE"

# What the simulated host must never leave behind on the real one.
real_state() {
  local path
  for path in /sys/module /sys/class /sys/devices /sys/devices/platform /sys/bus/pci/devices /dev \
    /lib/udev/rules.d /usr/local /opt; do
    echo "== $path"
    ls -A "$path"
  done
  md5sum /etc/group
  ls -d /etc/cdi /run/cdi /var/log/simhost-marker /run/simhost-marker 2>&1 || true
  # Other tests may mount elsewhere meanwhile; none of these mounts may come from the namespace.
  findmnt -rn -o TARGET | grep -E '^/(sys|dev|etc|var/log|usr/local|opt|usr/lib/udev)(/|$)' | sort
  findmnt -rn -o TARGET,SOURCE | grep -F "$E2E_TMP" || true
}

# Compares the probe's output (stdin) with host.json: enumeration, unique-id map, groups, DRM nodes.
check_probe() {
  python3 -c '
import json, sys
host, got = json.load(open(sys.argv[1])), json.load(sys.stdin)
want_vxus = [{"DrmDevices": v["drm_devices"], "PartitionType": v["partition_type"]}
             for v in host["vxus"]]
assert got["vxus"] == want_vxus, (got["vxus"], want_vxus)
want_map = {}
for v in host["vxus"]:
    for key in (hex(int(v["unique_id"])), hex(int(v["unique_id"]))[2:]):
        want_map.setdefault(key, []).append(v["index"])
assert got["uniqueIdIndexMap"] == want_map, got["uniqueIdIndexMap"]
want_groups = ["video"] + ([host["kfd_group"]] if host["kfd_group"] else [])
assert got["additionalGroups"] == want_groups, got["additionalGroups"]
want_nodes = {d["bus_id"]: d["drm_devices"] for d in host["pci_devices"]}
assert got["drmNodesByBusID"] == want_nodes, got["drmNodesByBusID"]
' "$1/host.json"
}

bus_ids() { (source "$1/host.env" && echo "$SIMHOST_BUS_IDS"); }

before=$(real_state)

# --- a partitioned host: two PCI devices of two partitions each ---
HOST=$E2E_TMP/host
"$SIMHOST" build "$HOST" --devices 2 --partitions 2
# shellcheck disable=SC2046
"$SIMHOST" run "$HOST" -- "$PROBE" $(bus_ids "$HOST") | check_probe "$HOST" ||
  fail "device layer does not see the simulated host of host.json"

inside=$("$SIMHOST" run "$HOST" -- sh -c '
  set -e
  echo "driver: $(ls /sys/module/qovxu/drivers/pci:qovxu/ | grep "^0000:" | tr "\n" " ")"
  echo "device: $(readlink -f /sys/bus/pci/devices/0000:04:00.0)"
  echo "partitions: $(ls -d /sys/devices/platform/qovxu_xcp_* | tr "\n" " ")"
  echo "node 3: $(grep -E "^(drm_render_minor|unique_id) " /sys/class/kfd/kfd/topology/nodes/3/properties | tr "\n" " ")"
  echo "render: $(stat -c "%F %t:%T %G" /dev/dri/renderD129)"
  echo "kfd: $(stat -c "%F %t:%T" /dev/kfd) mkfd: $(stat -c "%F %t:%T" /dev/mkfd)"
  echo "by-path: $(readlink /dev/dri/by-path/pci-0000:04:00.0-render)"
  echo "rules: $(ls /lib/udev/rules.d | tr "\n" " ")"
  echo "tarvex: $(ls -d /usr/local/tarvex /opt/tarvex | tr "\n" " ")"
  echo "logs: [$(ls -A /var/log)] cdi: [$(ls -A /etc/cdi)] [$(ls -A /var/run/cdi)]"
  echo "group: $(getent group render | cut -d: -f1)"
  # The real entries beside the simulated ones still work.
  echo ok > /dev/null && test -c /dev/zero && test -d /dev/pts && test -d /sys/class/net
  test -r /etc/passwd && test -e /sys/devices/system/cpu
  touch /var/log/simhost-marker /etc/cdi/vxu.yaml /var/run/cdi/vxu.json /run/simhost-marker
  echo real-ok
')
assert_contains "$inside" "driver: 0000:03:00.0 0000:04:00.0 " "driver directory"
assert_contains "$inside" "device: /sys/devices/pci0000:03/0000:04:00.0" "PCI device link"
assert_contains "$inside" "partitions: /sys/devices/platform/qovxu_xcp_0 /sys/devices/platform/qovxu_xcp_1 "
assert_contains "$inside" "node 3: drm_render_minor 130 unique_id " "KFD topology"
assert_contains "$inside" "render: character special file e2:81 render" "render node"
assert_contains "$inside" "kfd: character special file ee:0 mkfd: character special file ef:0"
assert_contains "$inside" "by-path: ../renderD130" "by-path link"
assert_contains "$inside" "rules: 50-qovxu-drm.rules 70-qovxu-kfd.rules " "udev rules"
assert_contains "$inside" "tarvex: /opt/tarvex /usr/local/tarvex " "tarvex directories"
assert_contains "$inside" "logs: [] cdi: [] []" "private /var/log and CDI directories"
assert_contains "$inside" "group: render" "kfd group"
assert_contains "$inside" "real-ok" "real host entries"

# What a command wrote inside stays with the host tree, also for the next command.
test -e "$HOST/var/log/simhost-marker" || fail "/var/log is not the host tree's"
test -e "$HOST/etc/cdi/vxu.yaml" && test -e "$HOST/run/cdi/vxu.json" || fail "CDI directories"
"$SIMHOST" run "$HOST" -- test -e /run/simhost-marker || fail "/run entry did not persist"

# Changes to the host tree show in the next run, removals included.
rm "$HOST/dev/mkfd"
mkdir -p "$HOST/sys/devices/platform/qovxu_xcp_9"
"$SIMHOST" run "$HOST" -- sh -c 'test ! -e /dev/mkfd && test -d /sys/devices/platform/qovxu_xcp_9' ||
  fail "edits of the host tree"

# The stand-in management tool reports what the device library parses, consistent with sysfs.
smi=$("$SIMHOST" run "$HOST" -- /opt/tarvex/bin/qo-smi --showuniqueid --showbus \
  --showproductname --showserial)
python3 -c '
import json, re, sys
host, out = json.load(open(sys.argv[1])), sys.stdin.read()
fields = {"uniqueId": r"Unique ID:\s*(\w+)", "pciBusId": r"PCI Bus:\s*([\w:.]+)",
          "cardSeries": r"Card Series:\s*(\w.*)", "cardVendor": r"Card Vendor:\s*(\w.*)",
          "serialNumber": r"Serial Number:\s*(\w+)"}
devices = {}
for field, pattern in fields.items():
    for index, value in re.findall(r"(?:VXU|KPX)\[(\d+)\].*" + pattern, out):
        devices.setdefault(index, {})[field] = value
want = {str(d["index"]): {"uniqueId": d["unique_id_hex"], "pciBusId": d["bus_id"],
        "cardSeries": d["card_series"], "cardVendor": d["card_vendor"],
        "serialNumber": d["serial_number"]} for d in host["pci_devices"]}
assert devices == want, (devices, want)
' "$HOST/host.json" <<<"$smi" || fail "qo-smi output does not match host.json: $smi"
"$SIMHOST" run "$HOST" -- /opt/tarvex/bin/qo-smi --bogus 2>/dev/null &&
  fail "qo-smi accepted an unknown option"

# The low-level runtime started inside the namespace sees the simulated nodes as host paths.
if command -v runc >/dev/null && [[ -x /bin/busybox ]]; then
  e2e_make_bundle "$E2E_TMP/bundle" ls /host-dri
  e2e_json_edit "$E2E_TMP/bundle/config.json" 'spec["mounts"].append({"destination": "/host-dri",
    "source": "/dev/dri", "type": "bind", "options": ["rbind", "ro"]})'
  listed=$("$SIMHOST" run "$HOST" -- runc --root "$E2E_TMP/runc" run --bundle "$E2E_TMP/bundle" \
    "simhost-e2e-$$")
  assert_contains "$listed" "renderD131" "container's view of the host's /dev/dri"
fi

# --- variants: no driver, no kfd rule, only /opt/tarvex, no partition files ---
BARE=$E2E_TMP/bare
"$SIMHOST" build "$BARE" --devices 1 --no-module --kfd-group '' --tarvex opt \
  --compute-partition '' --memory-partition ''
bare=$("$SIMHOST" run "$BARE" -- "$PROBE")
assert_contains "$bare" '"error": "stat /sys/module/qovxu/drivers/: No such file or directory"'
python3 -c 'import json,sys; g=json.load(sys.stdin)["additionalGroups"]; assert g==["video"], g' \
  <<<"$bare" || fail "groups without a kfd rule"
"$SIMHOST" run "$BARE" -- sh -c 'test ! -e /usr/local/tarvex && test -x /opt/tarvex/bin/qo-smi' ||
  fail "--tarvex opt"
PLAIN=$E2E_TMP/plain
"$SIMHOST" build "$PLAIN" --devices 3 --compute-partition '' --memory-partition ''
# shellcheck disable=SC2046
"$SIMHOST" run "$PLAIN" -- "$PROBE" $(bus_ids "$PLAIN") | check_probe "$PLAIN" ||
  fail "unpartitioned host without partition files"

# --- a large host: 8 PCI devices of 8 partitions, 64 VXUs ---
BIG=$E2E_TMP/big
start=$EPOCHREALTIME
"$SIMHOST" build "$BIG" --devices 8 --partitions 8
built=$EPOCHREALTIME
# shellcheck disable=SC2046
"$SIMHOST" run "$BIG" -- "$PROBE" $(bus_ids "$BIG") | check_probe "$BIG" ||
  fail "64-partition host"
probed=$EPOCHREALTIME
seconds() { python3 -c "print(f'{$2 - $1:.3f}')"; }
build_seconds=$(seconds "$start" "$built")
echo "64-partition host: built in $build_seconds s, enumerated in $(seconds "$built" "$probed") s"
python3 -c "import sys; sys.exit($build_seconds >= 5)" ||
  fail "building a 64-partition host took $build_seconds s"
assert_eq 64 "$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["vxus"]))' \
  "$BIG/host.json")" "VXUs of the large host"

after=$(real_state)
[[ "$before" == "$after" ]] || fail "the real host changed: $(diff <(echo "$before") <(echo "$after"))"
echo "PASS"
