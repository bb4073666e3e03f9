#!/usr/bin/env bash
# A container's whole life through vxu-container-runtime with the real runc: the create of a
# container that asks for nothing leaves the bundle's config.json as the engine wrote it (the same
# file, byte for byte), every other command goes straight to runc, and --log/--log-format json give
# one JSON object per line.
source "$(dirname "$0")/lib.sh"
source "$E2E_DIR/host_lib.sh"
e2e_require "runc" command -v runc

# The shim and runc run on a simulated host, so that the tracker files the shim touches on failure
# stay in it, with runc's state in the test's own directory: the machine's /run/runc may appear or
# not while the test runs, and every command must see the same containers.
host_build "$E2E_TMP/host"
shim() { on_host "$SHIM" --root "$RUNC_ROOT" "$@"; }
status_of() { shim state "$1" | python3 -c 'import json,sys; print(json.load(sys.stdin)["status"])'; }
toolkit_config_home "$E2E_TMP/xdg"
printf '[vxu-container-runtime]\nruntimes = ["runc"]\n' >"$TOOLKIT_CONFIG"

bundle=$E2E_TMP/bundle
e2e_make_bundle "$bundle" sleep 300
e2e_json_edit "$bundle/config.json" 'spec["x-vxu-e2e"] = {"kept": ["<&>"]}'
cp "$bundle/config.json" "$E2E_TMP/original.json"
id=vxu-e2e-lifecycle-$$
# Whatever happens, the container goes, and no process of it outlives the test.
e2e_on_exit "e2e_reap_cgroup $id"
e2e_on_exit "runc --root '$RUNC_ROOT' delete --force $id >/dev/null 2>&1"
log=$E2E_TMP/logs/runtime.json

inode=$(stat -c %i "$bundle/config.json")
shim --log "$log" --log-format json create --bundle "$bundle" "$id" || fail "create failed"
cmp -s "$E2E_TMP/original.json" "$bundle/config.json" || fail "config.json changed"
assert_eq "$inode" "$(stat -c %i "$bundle/config.json")" "config.json's inode"
assert_eq "created" "$(status_of "$id")" "status after create"

shim --log "$log" --log-format json start "$id" || fail "start failed"
assert_eq "running" "$(status_of "$id")" "status after start"
assert_eq "sleep 300" "$(tr '\0' ' ' </proc/"$(shim state "$id" | python3 -c 'import json,sys; print(json.load(sys.stdin)["pid"])')"/cmdline | sed 's/ $//')" "container process"

shim --log "$log" --log-format json kill "$id" KILL || fail "kill failed"
for _ in $(seq 50); do
  [[ "$(status_of "$id")" == stopped ]] && break
  sleep 0.1
done
shim --log "$log" --log-format json delete "$id" || fail "delete failed"
if shim state "$id" >/dev/null 2>&1; then fail "container still exists after delete"; fi

python3 - "$log" "$id" <<'PY' || fail "log file is not one JSON object per line"
import json, sys
path, cid = sys.argv[1:]
messages = []
for line in open(path):
    entry = json.loads(line)
    assert isinstance(entry, dict), line
    messages.append(entry.get("msg", ""))
for want in ("Applied required modification to OCI specification", "Forwarding command to runtime"):
    assert want in messages, want
for command in ("create", "start", "kill", "delete"):
    assert any(m.startswith("Command line arguments: [") and f" {command} " in m for m in messages), command
PY
echo "PASS: runtime lifecycle"
