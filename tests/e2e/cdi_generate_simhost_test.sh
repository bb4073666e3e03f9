#!/usr/bin/env bash
# vxu-ctk cdi generate on a simulated two-device host: the written file, its devices, common edits,
# minimum version and mode; JSON by extension and by --format; the naming strategies; cdi list over
# the written file; the checks before generating.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
e2e_require "python3 with yaml" python3 -c "import yaml"

host_build "$E2E_TMP/host" --devices 2
HOOK=$VXU_BIN/vxu-cdi-hook

# Checks a written specification against the host's facts; extra names after the file are the
# expected device names besides "all".
check_spec() {
  python3 - "$@" <<'PY'
import json, os, sys, yaml
path, names = sys.argv[1], sys.argv[2:]
host = json.load(open(os.environ["HOST"] + "/host.json"))
text = open(path).read()
spec = json.loads(text) if path.endswith(".json") else yaml.safe_load(text)
def fail(msg):
    sys.exit(f"FAIL: {path}: {msg}\n{text}")
if spec["cdiVersion"] != "0.5.0": fail(f"version {spec['cdiVersion']}, want the minimum 0.5.0")
if spec["kind"] != "qo.com/kpx": fail(f"kind {spec['kind']}")
got = [d["name"] for d in spec["devices"]]
if got != sorted(names + ["all"]): fail(f"devices {got}")
common = spec["containerEdits"]
if common.get("env") != ["VXU_VISIBLE_DEVICES=void"]: fail(f"common env {common.get('env')}")
if "additionalGids" in common: fail("spec-level additionalGids")
nodes = [n["path"] for n in common["deviceNodes"]]
if nodes != ["/dev/kfd", "/dev/mkfd"]: fail(f"common nodes {nodes}")
if [m["containerPath"] for m in common["mounts"]] != ["/usr/local/tarvex"]: fail("tarvex mount")
devices = {d["name"]: d["containerEdits"] for d in spec["devices"]}
for pci in host["pci_devices"]:
    for name in (str(pci["index"]), "kpx-" + pci["unique_id_hex"]):
        if name not in devices: continue
        edits = devices[name]
        if [n["path"] for n in edits["deviceNodes"]] != pci["drm_devices"]: fail(f"{name} nodes")
        if [m["hostPath"] for m in edits["mounts"]] != [pci["sysfs_dir"]]: fail(f"{name} mounts")
        hooks = [h["args"][1] for h in edits["hooks"]]
        if hooks != ["create-symlinks", "chmod"]: fail(f"{name} hooks {hooks}")
        links = edits["hooks"][0]["args"][2:]
        want = []
        for node, kind in zip(pci["drm_devices"], ("card", "render")):
            want += ["--link", f"../{node.rsplit('/', 1)[1]}::/dev/dri/by-path/pci-{pci['bus_id']}-{kind}"]
        if links != want: fail(f"{name} links {links}")
        if edits["hooks"][1]["args"][2:] != ["--mode", "755", "--path", "/dev/dri"]: fail("chmod")
everything = devices["all"]
want_nodes = sorted(n for p in host["pci_devices"] for n in p["drm_devices"])
if sorted(n["path"] for n in everything["deviceNodes"]) != want_nodes: fail("all nodes")
if len(everything["mounts"]) != len(host["pci_devices"]): fail("all mounts")
PY
}
export HOST

uuids=$(python3 -c "import json,sys; print(' '.join('kpx-' + p['unique_id_hex'] for p in json.load(open(sys.argv[1]))['pci_devices']))" "$HOST/host.json")
read -r uuid0 uuid1 <<<"$uuids"

# The default strategies, YAML by extension.
ctk cdi generate --vxu-cdi-hook-path "$HOOK" --output /etc/cdi/qo.yaml 2>"$E2E_TMP/log" ||
  fail "generate failed: $(cat "$E2E_TMP/log")"
assert_contains "$(cat "$E2E_TMP/log")" "Generated CDI spec with version 0.8.0" "generate log"
assert_contains "$(tail -n 1 "$E2E_TMP/log")" 'msg="Wrote the CDI specification /etc/cdi/qo.yaml: 5 devices"' \
  "the last line of generate"
assert_eq "644" "$(stat -c %a "$HOST/etc/cdi/qo.yaml")" "file mode"
assert_eq "---" "$(head -n1 "$HOST/etc/cdi/qo.yaml")" "YAML document start"
check_spec "$HOST/etc/cdi/qo.yaml" 0 1 "$uuid0" "$uuid1"

# cdi list over the directory holding only that file: five names, and half their number logged.
out=$(ctk cdi list --spec-dir /etc/cdi 2>"$E2E_TMP/log")
assert_eq "$(printf 'qo.com/kpx=0\nqo.com/kpx=1\nqo.com/kpx=all\nqo.com/kpx=%s\nqo.com/kpx=%s' "$uuid0" "$uuid1")" \
  "$out" "cdi list"
assert_contains "$(cat "$E2E_TMP/log")" 'msg="Found 2 CDI devices"' "cdi list log"
assert_eq "$out" "$(ctk cdi list 2>/dev/null)" "cdi list with the default directories"
# The same devices as JSON, each with the file that provides it.
ctk cdi list --spec-dir /etc/cdi --format json 2>/dev/null | python3 -c '
import json, sys
listed = json.load(sys.stdin)
names = sys.argv[1].split()
want = [{"name": n, "kind": "qo.com/kpx", "device": n.split("=", 1)[1], "spec": "/etc/cdi/qo.yaml"}
        for n in names]
if listed != {"devices": want, "errors": []}: sys.exit(f"FAIL: cdi list --format json: {listed}")
' "$out"

# JSON by the output's extension, and by --format (in capitals) on standard output.
ctk cdi generate --vxu-cdi-hook-path "$HOOK" --output /etc/cdi/qo 2>"$E2E_TMP/log"
assert_contains "$(tail -n 1 "$E2E_TMP/log")" 'msg="Wrote the CDI specification /etc/cdi/qo.yaml: 5 devices"' \
  "the file named with the extension that generate added"
ctk cdi generate --vxu-cdi-hook-path "$HOOK" --output /etc/cdi/qo.json 2>/dev/null
check_spec "$HOST/etc/cdi/qo.json" 0 1 "$uuid0" "$uuid1"
ctk cdi generate --vxu-cdi-hook-path "$HOOK" --format JSON >"$E2E_TMP/stdout.json" 2>/dev/null
check_spec "$E2E_TMP/stdout.json" 0 1 "$uuid0" "$uuid1"
mkdir "$E2E_TMP/tmp"
TMPDIR=$E2E_TMP/tmp ctk cdi generate --vxu-cdi-hook-path "$HOOK" >"$E2E_TMP/stdout.yaml" 2>/dev/null
check_spec "$E2E_TMP/stdout.yaml" 0 1 "$uuid0" "$uuid1"
assert_eq "" "$(ls -A "$E2E_TMP/tmp")" "temporary files left by the stream output"

# The requested format wins over the extension, with a warning; .yml gains .yaml.
ctk cdi generate --vxu-cdi-hook-path "$HOOK" --format yaml --output /etc/cdi/forced.json 2>"$E2E_TMP/log"
assert_contains "$(cat "$E2E_TMP/log")" \
  'Requested output format \"yaml\" does not match format implied by output file name: \"json\"'
check_spec "$HOST/etc/cdi/forced.json" 0 1 "$uuid0" "$uuid1"
ctk cdi generate --vxu-cdi-hook-path "$HOOK" --output /etc/cdi/short.yml 2>/dev/null
[[ -f "$HOST/etc/cdi/short.yml.yaml" && ! -e "$HOST/etc/cdi/short.yml" ]] || fail ".yml did not gain .yaml"
rm "$HOST"/etc/cdi/{qo.json,forced.json,short.yml.yaml}

# One strategy replaces the default list; the hook program by its alias; vendor and class.
ctk cdi generate --device-name-strategy uuid --vxu-ctk-path /usr/bin/vxu-ctk \
  --cdi-vendor acme.com --cdi-class gpu --output /etc/cdi/uuid.yaml 2>/dev/null
python3 - "$HOST/etc/cdi/uuid.yaml" "$uuid0" "$uuid1" <<'PY'
import sys, yaml
spec = yaml.safe_load(open(sys.argv[1]))
names = [d["name"] for d in spec["devices"]]
assert spec["kind"] == "acme.com/gpu", spec["kind"]
assert names == sorted(["all", sys.argv[2], sys.argv[3]]), names
assert spec["cdiVersion"] == "0.3.0", spec["cdiVersion"]
hook = spec["devices"][1]["containerEdits"]["hooks"][0]
assert hook["path"] == "/usr/bin/vxu-ctk" and hook["args"][:3] == ["vxu-ctk", "hook", "create-symlinks"], hook
PY
rm "$HOST/etc/cdi/uuid.yaml"

# Checks before generating.
for args in "--mode csv|invalid discovery mode: csv" "--format xml|invalid output format: xml" \
  "--device-name-strategy Index|invalid device name strategy: Index" \
  "--vendor -bad|invalid CDI vendor name: " "--class kpx.|invalid CDI class name: "; do
  if out=$(ctk cdi generate ${args%%|*} --output /etc/cdi/bad.yaml 2>&1); then
    fail "generate accepted ${args%%|*}"
  fi
  assert_contains "$out" "${args#*|}" "error of ${args%%|*}"
  [[ ! -e "$HOST/etc/cdi/bad.yaml" ]] || fail "a file was written for ${args%%|*}"
done
ctk cdi generate --discovery-mode SMI --vxu-cdi-hook-path "$HOOK" >/dev/null 2>&1 || fail "mode smi"

# The real /etc/cdi of the machine is never touched.
[[ ! -e /etc/cdi/qo.yaml ]] || fail "the real /etc/cdi received a file"
echo "PASS"
