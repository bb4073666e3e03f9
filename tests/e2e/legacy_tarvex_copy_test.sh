#!/usr/bin/env bash
# ZMR_LOAD_TARVEX_METHOD=copy through vxu-container-runtime and runc: the host's tarvex directory
# is copied into the container's root file system (owners, modes, links and device nodes kept, an
# older copy replaced) instead of being mounted, also when the shim runs outside the bundle with
# the relative root of `runc spec`; a root whose /opt leads out of it (/opt -> /, -> ../.., ->
# /data) receives the copy inside the root, and the host is left as it was.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

# listing DIR: every entry below DIR with its type, mode, owner, link text and device number.
listing() { (cd "$1" && find . -printf '%P %y %m %U:%G %l\n' | sort && find . -type c -exec stat -c '%n %t:%T' {} + | sort); }
no_tarvex_mount() {
  if in_container "$1" cat /proc/mounts | grep -q tarvex; then fail "$1: tarvex is mounted"; fi
}

toolkit_config

# --- a host with both tarvex directories: /usr/local/tarvex is copied -----------------------------
host_build "$E2E_TMP/host" --devices 1 --tarvex both
source_dir=$HOST/usr/local/tarvex
ln -s libtarvex64.so.1 "$source_dir/lib/libtarvex64.so"
printf '#!/bin/sh\n' >"$source_dir/bin/tool"
chown 1234:5678 "$source_dir/bin/tool"
chmod 4750 "$source_dir/bin/tool"
mkdir -m 700 "$source_dir/private"
chown 1234:1234 "$source_dir/private"
mknod -m 640 "$source_dir/private/node" c 1 3
source_listing=$(listing "$source_dir")

bundle=$E2E_TMP/bundle
host_bundle "$bundle" ZMR_VISIBLE_DEVICES=0 ZMR_LOAD_TARVEX_METHOD=copy
assert_eq '"rootfs"' "$(spec_value "$bundle" "spec['root']['path']")" "relative root of the bundle"
mkdir -p "$bundle/rootfs/usr/local/tarvex/old"
echo stale >"$bundle/rootfs/usr/local/tarvex/old/file"
elsewhere=$E2E_TMP/elsewhere
mkdir "$elsewhere"
id=vxu-e2e-copy-$$
cd "$elsewhere"
shim_start "$id" "$bundle"
cd "$E2E_TMP"

assert_eq "" "$(ls -A "$elsewhere")" "the shim's working directory"
assert_eq "$source_listing" "$(listing "$bundle/rootfs/usr/local/tarvex")" "the copy in the root"
assert_eq "$source_listing" "$(listing "$source_dir")" "the host's tarvex after the copy"
assert_eq "[]" "$(spec_value "$bundle" "[m for m in spec['mounts'] if 'tarvex' in m['destination']]")" \
  "tarvex mounts in config.json"
no_tarvex_mount "$id"
assert_eq "6.2.1" "$(in_container "$id" cat /usr/local/tarvex/share/tarvex/version)" "copied content"
in_container "$id" sh -c 'echo mine >/usr/local/tarvex/scratch' || fail "the copy is not writable"
assert_eq "/usr/local/tarvex" "$(in_container "$id" readlink /opt/tarvex)" "/opt/tarvex link"
[[ ! -e $source_dir/scratch ]] || fail "a write into the copy reached the host"
shim_delete "$id"

# --- a host with /opt/tarvex only, and roots whose /opt leads elsewhere ---------------------------
host_build "$E2E_TMP/host-opt" --devices 1 --tarvex opt
source_listing=$(listing "$HOST/opt/tarvex")
[[ ! -e /tarvex && ! -e /data/tarvex ]] ||
  fail "prerequisite: /tarvex and /data/tarvex must not exist on this machine"

# escape_case NAME LINK-TEXT WHERE: a root whose /opt is a link with LINK-TEXT gets the copy at
# rootfs/WHERE, nowhere else.
escape_case() {
  local name=$1 link=$2 where=$3
  local bundle=$E2E_TMP/$name/bundle id=vxu-e2e-copy-$name-$$
  mkdir -p "$E2E_TMP/$name"
  host_bundle "$bundle" ZMR_VISIBLE_DEVICES=0 ZMR_LOAD_TARVEX_METHOD=copy
  mkdir -p "$bundle/rootfs/data"
  ln -s "$link" "$bundle/rootfs/opt"
  shim_start "$id" "$bundle"
  assert_eq "$source_listing" "$(listing "$bundle/rootfs/$where")" "$name: the copy at rootfs/$where"
  assert_eq "6.2.1" "$(in_container "$id" cat /opt/tarvex/share/tarvex/version)" "$name: /opt/tarvex inside"
  no_tarvex_mount "$id"
  shim_delete "$id"
  [[ ! -e /tarvex && ! -e /data/tarvex ]] || fail "$name: the copy reached the machine's root"
  [[ ! -e $E2E_TMP/$name/tarvex && ! -e $bundle/tarvex && ! -e $E2E_TMP/tarvex ]] ||
    fail "$name: the copy landed above the root"
}
escape_case absolute / tarvex
escape_case dotdot ../.. tarvex
escape_case data /data data/tarvex
assert_eq "$source_listing" "$(listing "$HOST/opt/tarvex")" "the host's /opt/tarvex after the copies"
echo "PASS: tarvex copy into the container root"
