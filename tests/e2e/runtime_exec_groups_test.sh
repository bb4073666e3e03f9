#!/usr/bin/env bash
# Exec sessions of a container whose create gave its process the device groups: the process of an
# `exec --process FILE` through the shim, as engines run it (user 1000, from the engine's own copy
# of the specification), gets the same groups and opens the device nodes; the same exec straight
# through runc does not. A container that asked for nothing is handed on as it was, and `delete`
# removes what the create left for its exec sessions.
source "$(dirname "$0")/lib.sh"
source "$E2E_DIR/host_lib.sh"

host_build "$E2E_TMP/host" --devices 2
toolkit_config
read -r card0 _ <<<"$SIMHOST_CARD_NODES"
records=$HOST/run/vxu-container-runtime/exec-groups

# A node without a driver answers an open that passed the permission check with ENXIO.
probe='id -G; head -c1 '"$card0"' 2>&1 >/dev/null; true'
opened="No such device or address"
want_groups() { printf '%s\n' 1000 "$SIMHOST_VIDEO_GID" "$SIMHOST_KFD_GID" | sort -n -u | xargs; }
sorted() { tr ' ' '\n' <<<"$1" | sort -n -u | xargs; }

bundle=$E2E_TMP/devices
host_bundle "$bundle" VXU_VISIBLE_DEVICES=0
e2e_json_edit "$bundle/config.json" "spec['process']['user'] = {'uid': 1000, 'gid': 1000}"
id=vxu-e2e-exec-groups-$$
shim_start "$id" "$bundle"
assert_eq "1" "$(ls "$records" | wc -l)" "the records after the create"

# process_file FILE: an exec process as engines write it from their own copy of the specification:
# user 1000 without the device groups, running the probe.
process_file() {
  mkdir -p "$(dirname "$1")"
  python3 - "$1" "$probe" <<'PY'
import json, sys
json.dump({"user": {"uid": 1000, "gid": 1000}, "args": ["sh", "-c", sys.argv[2]], "cwd": "/",
           "env": ["PATH=/bin"], "x-engine": 1}, open(sys.argv[1], "w"))
PY
}

# Straight through runc the engine's process has only its own group and cannot open the node.
process_file "$E2E_TMP/engine/alone.json"
out=$(on_host runc --root "$RUNC_ROOT" exec --process "$E2E_TMP/engine/alone.json" "$id" 2>&1)
assert_eq "1000" "$(head -n1 <<<"$out")" "groups of an exec through runc alone"
assert_contains "$out" "Permission denied" "opening the node from an exec through runc alone"

# Through the shim the same process gets the groups (the file is replaced; runc reads it, the
# engine removes it afterwards).
process=$E2E_TMP/engine/process.json
process_file "$process"
out=$(shim --root "$RUNC_ROOT" exec --process "$process" --detach=false "$id" 2>&1) ||
  fail "exec --process through the shim: $out"
assert_eq "$(want_groups)" "$(sorted "$(head -n1 <<<"$out")")" "groups of an exec with --process"
assert_contains "$out" "$opened" "opening the node from an exec with --process"
assert_contains "$(cat "$process")" '"x-engine":1' "the process file keeps what it had"

# A process in the arguments is built by runc from the container's own specification, which has
# the groups: the shim hands it on as it is.
out=$(shim --root "$RUNC_ROOT" exec --user 1000:1000 "$id" sh -c "$probe" 2>&1) ||
  fail "exec through the shim: $out"
assert_eq "$(want_groups)" "$(sorted "$(head -n1 <<<"$out")")" "groups of an exec with arguments"
assert_contains "$out" "$opened" "opening the node from an exec with arguments"

shim_delete "$id"
assert_eq "0" "$(ls "$records" | wc -l)" "the records after the delete"

# A container that asks for no device: its exec is handed on untouched.
plain=$E2E_TMP/plain
host_bundle "$plain"
e2e_json_edit "$plain/config.json" "spec['process']['user'] = {'uid': 1000, 'gid': 1000}"
shim_start "$id-plain" "$plain"
assert_eq "0" "$(ls "$records" | wc -l)" "the records of a container without devices"
out=$(shim --root "$RUNC_ROOT" exec --user 1000:1000 "$id-plain" id -G 2>&1) ||
  fail "exec through the shim: $out"
assert_eq "1000" "$out" "groups of an exec in a container without devices"
echo "PASS: exec groups"
