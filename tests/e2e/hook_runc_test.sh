#!/usr/bin/env bash
# The hook commands as a real runc runs them (createContainer hooks, container state on standard
# input): links appear inside the container, /dev/dri gets mode 755, root file systems whose links
# lead out of the root leave the host untouched, and an earlier failing chmod path fails the hook.
source "$(dirname "$0")/lib.sh"
e2e_require_root
e2e_require "runc" command -v runc

runc_root=$E2E_TMP/runc
hook=$VXU_BIN/vxu-cdi-hook
ctk=$VXU_BIN/vxu-ctk

# add_hook BUNDLE PROGRAM ARGS...: appends a createContainer hook whose argv[0] is the base name.
add_hook() {
  local bundle=$1 program=$2
  shift 2
  e2e_json_edit "$bundle/config.json" "
import sys
spec.setdefault('hooks', {}).setdefault('createContainer', []).append(
    {'path': '$program', 'args': ['$(basename "$program")'] + $(python3 -c 'import json,sys; print(json.dumps(sys.argv[1:]))' "$@")})"
}

# add_mount BUNDLE DESTINATION TYPE SOURCE OPTION...
add_mount() {
  local bundle=$1 destination=$2 type=$3 source=$4
  shift 4
  e2e_json_edit "$bundle/config.json" "
spec['mounts'].append({'destination': '$destination', 'type': '$type', 'source': '$source',
                       'options': $(python3 -c 'import json,sys; print(json.dumps(sys.argv[1:]))' "$@")})"
}

# run_container BUNDLE: the container's output; fails the test when runc fails.
run_container() {
  local bundle=$1 id
  id=vxu-e2e-hook-$$-$RANDOM
  e2e_on_exit "runc --root $runc_root delete --force $id >/dev/null 2>&1"
  runc --root "$runc_root" run --bundle "$bundle" "$id" </dev/null 2>"$bundle/runc.err" ||
    fail "runc run failed: $(cat "$bundle/runc.err")"
}

# --- links and modes inside an ordinary container -----------------------------------------------
plain=$E2E_TMP/plain
e2e_make_bundle "$plain" sh -c 'readlink /opt/tarvex; readlink /usr/lib/old; stat -c %a /dev/dri'
mkdir -p "$plain/rootfs/usr/lib/old/content"
add_mount "$plain" /dev/dri tmpfs tmpfs mode=700
add_hook "$plain" "$hook" create-symlinks --link /usr/local/tarvex::/opt/tarvex --link ../lib::/usr/lib/old
add_hook "$plain" "$ctk" hook chmod --mode 755 --path /dev/dri
assert_eq "/usr/local/tarvex
../lib
755" "$(run_container "$plain")" "inside the container"

# --- links out of the root are followed inside it -----------------------------------------------
escape=$E2E_TMP/escape/case
hostside=$E2E_TMP/hostside
unique=vxu-e2e-hook-$$-$RANDOM
e2e_on_exit "rm -rf /$unique"
mkdir -p "$hostside/victim"
echo keep >"$hostside/victim/file"
chmod 700 "$hostside"
e2e_make_bundle "$escape" sh -c "readlink /$unique/tarvex; readlink /tarvex2; readlink $hostside/newlink; readlink /usr/local/tarvex; stat -c %a $hostside"
rootfs=$escape/rootfs
ln -s / "$rootfs/opt"
ln -s ../.. "$rootfs/srv"
ln -s "$hostside" "$rootfs/data"
mkdir -p "$rootfs/usr/local" "$rootfs$hostside"
chmod 700 "$rootfs$hostside"
ln -s "$hostside/victim" "$rootfs/usr/local/tarvex"
add_hook "$escape" "$ctk" hook create-symlinks --link "/usr/local/tarvex::/opt/$unique/tarvex" \
  --link /lib64::/srv/tarvex2 --link /a::/data/newlink --link /usr/lib/tarvex::/usr/local/tarvex
add_hook "$escape" "$hook" chmod --mode 755 --path /data --path "/opt$hostside"
assert_eq "/usr/local/tarvex
/lib64
/a
/usr/lib/tarvex
755" "$(run_container "$escape")" "inside the escaping container"
[[ ! -e /$unique ]] || fail "a link was made under the host's /"
[[ ! -e $E2E_TMP/escape/tarvex2 && ! -e $E2E_TMP/tarvex2 ]] || fail "a link was made above the root"
assert_eq "victim" "$(ls "$hostside")" "host directory behind the links"
assert_eq "keep" "$(cat "$hostside/victim/file")" "host file behind a replaced link"
assert_eq "700" "$(stat -c %a "$hostside")" "host directory mode"
[[ -L $rootfs/usr/local/tarvex && -L $rootfs/tarvex2 && -L $rootfs$hostside/newlink ]] ||
  fail "links missing inside the root"

# --- a failing earlier chmod path fails the hook ------------------------------------------------
readonly_bundle=$E2E_TMP/readonly
mkdir -p "$E2E_TMP/ro-source"
chmod 700 "$E2E_TMP/ro-source"
e2e_make_bundle "$readonly_bundle" true
add_mount "$readonly_bundle" /ro bind "$E2E_TMP/ro-source" rbind ro
add_mount "$readonly_bundle" /dev/dri tmpfs tmpfs mode=700
add_hook "$readonly_bundle" "$hook" chmod --mode 755 --path /ro --path /dev/dri
id=vxu-e2e-hook-ro-$$
e2e_on_exit "runc --root $runc_root delete --force $id >/dev/null 2>&1"
if runc --root "$runc_root" run --bundle "$readonly_bundle" "$id" </dev/null >/dev/null 2>"$E2E_TMP/ro.err"; then
  fail "the hook succeeded although chmod of /ro failed"
fi
assert_contains "$(cat "$E2E_TMP/ro.err")" "chmod $readonly_bundle/rootfs/ro: Read-only file system" \
  "runc's report of the hook"
assert_eq "700" "$(stat -c %a "$E2E_TMP/ro-source")" "read-only source"
echo "PASS: hooks under runc"
