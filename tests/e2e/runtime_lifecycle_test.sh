#!/usr/bin/env bash
# A container's whole life through vxu-container-runtime with the real runc: create rewrites the
# bundle's config.json as one line keeping what it does not change (members it does not know
# included), every other command goes straight to runc, and --log/--log-format json give one JSON
# object per line.
source "$(dirname "$0")/lib.sh"
e2e_require_root
e2e_require "runc" command -v runc

# The shim runs on a simulated host, so that the tracker files it touches on failure stay in it.
host=$E2E_TMP/host
"$E2E_DIR/../simhost/simhost" build "$host" >/dev/null
shim() { "$E2E_DIR/../simhost/simhost" run "$host" -- "$VXU_BIN/vxu-container-runtime" "$@"; }
export XDG_CONFIG_HOME=$E2E_TMP/xdg
mkdir -p "$XDG_CONFIG_HOME/vxu-container-runtime"
printf '[vxu-container-runtime]\nruntimes = ["runc"]\n' >"$XDG_CONFIG_HOME/vxu-container-runtime/config.toml"

bundle=$E2E_TMP/bundle
e2e_make_bundle "$bundle" sleep 300
e2e_json_edit "$bundle/config.json" 'spec["x-vxu-e2e"] = {"kept": ["<&>"]}'
cp "$bundle/config.json" "$E2E_TMP/original.json"
id=vxu-e2e-lifecycle-$$
e2e_on_exit "runc delete --force $id >/dev/null 2>&1"
log=$E2E_TMP/logs/runtime.json

shim --log "$log" --log-format json create --bundle "$bundle" "$id" || fail "create failed"
python3 - "$E2E_TMP/original.json" "$bundle/config.json" <<'PY' || fail "config.json lost content"
import json, sys
original, text = (open(p).read() for p in sys.argv[1:])
assert text.count("\n") == 1 and text.endswith("\n"), "not one line"
assert "\\u003c\\u0026\\u003e" in text, "< & > not escaped"
before, after = json.loads(original), json.loads(text)
for key in ("ociVersion", "root", "mounts", "x-vxu-e2e"):
    assert before[key] == after[key], key
assert before["process"]["args"] == after["process"]["args"], "process args"
PY
assert_eq "created" "$(shim state "$id" | python3 -c 'import json,sys; print(json.load(sys.stdin)["status"])')" "status after create"

shim --log "$log" --log-format json start "$id" || fail "start failed"
assert_eq "running" "$(shim state "$id" | python3 -c 'import json,sys; print(json.load(sys.stdin)["status"])')" "status after start"
assert_eq "sleep 300" "$(tr '\0' ' ' </proc/"$(runc state "$id" | python3 -c 'import json,sys; print(json.load(sys.stdin)["pid"])')"/cmdline | sed 's/ $//')" "container process"

shim --log "$log" --log-format json kill "$id" KILL || fail "kill failed"
for _ in $(seq 50); do
  [[ "$(runc state "$id" | python3 -c 'import json,sys; print(json.load(sys.stdin)["status"])')" == stopped ]] && break
  sleep 0.1
done
shim --log "$log" --log-format json delete "$id" || fail "delete failed"
if runc state "$id" >/dev/null 2>&1; then fail "container still exists after delete"; fi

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
