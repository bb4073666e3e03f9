#!/usr/bin/env bash
# The bundle's config.json through real creates (the shim, then runc): what the toolkit does not
# know comes back exactly (big integers, number texts, lone surrogates, bytes that are not UTF-8);
# the file keeps its owner and group and its hard links; a config.json that is a symbolic link is
# refused and its target left alone; a read-only bundle directory with a writable bind-mounted
# config.json works. A directory or a FIFO where a JSON
# file is expected ends the runtime, the hook program and vxu-ctk with a clear error and exit
# status 1, in bounded time, and changes no file.
source "$(dirname "$0")/lib.sh"
source "$E2E_DIR/host_lib.sh"

host_build "$E2E_TMP/host" --devices 2
toolkit_config
hook=$VXU_BIN/vxu-cdi-hook
e2e_require "vxu-cdi-hook" test -x "$hook"

# new_bundle DIR: a bundle asking for device 0 (so that the create rewrites config.json: one that
# asks for nothing is left as it is) whose config.json starts with members that runc accepts and
# that the toolkit does not know.
new_bundle() {
  host_bundle "$1" VXU_VISIBLE_DEVICES=0
  python3 - "$1/config.json" <<'PY'
import sys
path = sys.argv[1]
text = open(path, "rb").read()
assert b'"annotations"' not in text and text.startswith(b"{")
unknown = (b'{"x-big":123456789012345678901234567890,"x-negative":-99999999999999999999,'
           b'"x-float":1.50,"x-exponent":1E5,'
           b'"annotations":{"x-lone":"a\\ud800b","x-bytes":"\xff\xfe","\\udfff":"key"},')
open(path, "wb").write(unknown + text[1:])
PY
}

# create_ok ID BUNDLE: a create through the shim and runc that must succeed.
create_ok() {
  shim_create "$1" "$2"
  [[ "$(cat "$2/create.rc")" == 0 ]] || fail "create $1: $(cat "$2/create.out" "$2/create.err")"
}

# The members come back byte for byte, and runc took the file as the shim wrote it.
exact=$E2E_TMP/exact
new_bundle "$exact"
create_ok c-exact "$exact"
python3 - "$exact/config.json" <<'PY' || fail "config.json lost what the toolkit does not know"
import sys
text = open(sys.argv[1], "rb").read()
for member in (b'"x-big":123456789012345678901234567890', b'"x-negative":-99999999999999999999',
               b'"x-float":1.50', b'"x-exponent":1E5',
               b'"annotations":{"x-lone":"a\\ud800b","x-bytes":"\xff\xfe","\\udfff":"key"}'):
    if member not in text:
        sys.exit(f"missing {member!r} in {text[:400]!r}")
if text.count(b"\n") != 1:
    sys.exit("not one line")
PY
assert_contains "$(on_host runc --root "$RUNC_ROOT" state c-exact)" '"status": "created"' \
  "runc's state of the container"

# Owner and group of the engine's file stay; so do a symbolic link and the other hard link.
owned=$E2E_TMP/owned
new_bundle "$owned"
chown 4321:4322 "$owned/config.json"
chmod 0604 "$owned/config.json"
create_ok c-owned "$owned"
assert_eq "4321:4322 604" "$(stat -c '%u:%g %a' "$owned/config.json")" "owner, group and mode"

# A config.json that is a symbolic link is refused, naming it, and its target is left alone: the
# bundle may be the container owner's, and the shim runs as root.
linked=$E2E_TMP/linked
new_bundle "$linked"
mkdir "$E2E_TMP/elsewhere"
mv "$linked/config.json" "$E2E_TMP/elsewhere/config.json"
cp "$E2E_TMP/elsewhere/config.json" "$E2E_TMP/linked-before.json"
ln -s ../elsewhere/config.json "$linked/config.json"
shim_create c-linked "$linked"
assert_eq 1 "$(cat "$linked/create.rc")" "create of a linked config.json: exit status"
assert_contains "$(cat "$linked/create.err")" \
  "error opening OCI specification file: open $linked/config.json: is a symbolic link" \
  "create of a linked config.json"
assert_eq "../elsewhere/config.json" "$(readlink "$linked/config.json")" "the symbolic link"
cmp -s "$E2E_TMP/elsewhere/config.json" "$E2E_TMP/linked-before.json" ||
  fail "the link's target was rewritten"
assert_eq "config.json" "$(ls -A "$E2E_TMP/elsewhere")" "the target's directory"

hard=$E2E_TMP/hard
new_bundle "$hard"
ln "$hard/config.json" "$E2E_TMP/hard-link.json"
create_ok c-hard "$hard"
assert_eq "2 $(stat -c %i "$E2E_TMP/hard-link.json")" "$(stat -c '%h %i' "$hard/config.json")" \
  "link count and inode"
cmp -s "$hard/config.json" "$E2E_TMP/hard-link.json" || fail "the other name has the old content"

# A read-only bundle directory whose config.json is a writable file mounted over it.
readonly_bundle=$E2E_TMP/readonly
new_bundle "$readonly_bundle"
# runc makes mount points in the root file system, so that one lives outside.
mv "$readonly_bundle/rootfs" "$E2E_TMP/readonly-rootfs"
sed -i "s|\"path\": \"rootfs\"|\"path\": \"$E2E_TMP/readonly-rootfs\"|" "$readonly_bundle/config.json"
grep -q readonly-rootfs "$readonly_bundle/config.json" || fail "root path not set"
cp "$readonly_bundle/config.json" "$E2E_TMP/mounted.json"
cp "$readonly_bundle/config.json" "$E2E_TMP/mounted-before.json"
on_host bash -c "
  set -e
  mount --bind '$readonly_bundle' '$readonly_bundle'
  mount -o remount,bind,ro '$readonly_bundle'
  mount --bind '$E2E_TMP/mounted.json' '$readonly_bundle/config.json'
  touch '$readonly_bundle/probe' 2>/dev/null && { echo 'bundle directory writable'; exit 1; }
  '$SHIM' --root '$RUNC_ROOT' create --bundle '$readonly_bundle' c-readonly" \
  >"$E2E_TMP/readonly.out" 2>&1 || fail "create in a read-only bundle: $(cat "$E2E_TMP/readonly.out")"
e2e_on_exit "'$SIMHOST' run '$HOST' -- runc --root '$RUNC_ROOT' delete --force c-readonly >/dev/null 2>&1"
cmp -s "$E2E_TMP/mounted.json" "$E2E_TMP/mounted-before.json" && fail "the mounted file was not rewritten"
assert_contains "$(cat "$E2E_TMP/mounted.json")" '"x-big":123456789012345678901234567890' \
  "the mounted file"

# Hostile inputs: each ends within the time limit with exit status 1 and the file named.
hostile=$E2E_TMP/hostile
mkdir -p "$hostile/dir-bundle/config.json" "$hostile/fifo-bundle" "$hostile/state-dir"
mkfifo "$hostile/fifo-bundle/config.json" "$hostile/fifo.yaml"
before=$(cd "$hostile" && find . -printf '%p %y %s %T@\n' | sort)
# expect_error WHAT WANT COMMAND...: status 1 within 20 s, WANT on standard error.
expect_error() {
  local what=$1 want=$2 status=0
  shift 2
  timeout 20 "$@" >"$E2E_TMP/hostile.out" 2>"$E2E_TMP/hostile.err" </dev/null || status=$?
  assert_eq 1 "$status" "$what: exit status"
  assert_contains "$(cat "$E2E_TMP/hostile.err")" "$want" "$what: standard error"
}
expect_error "config.json a directory" \
  "error opening OCI specification file: read $hostile/dir-bundle/config.json: Is a directory" \
  "$SIMHOST" run "$HOST" -- "$SHIM" --root "$RUNC_ROOT" create --bundle "$hostile/dir-bundle" c-dir
expect_error "config.json a FIFO" \
  "error opening OCI specification file: read $hostile/fifo-bundle/config.json: not a regular file" \
  "$SIMHOST" run "$HOST" -- "$SHIM" --root "$RUNC_ROOT" create --bundle "$hostile/fifo-bundle" c-fifo
expect_error "hook container spec a directory" \
  "failed to load container state: failed to open file: read $hostile/state-dir: Is a directory" \
  "$hook" chmod --mode 755 --path /x --container-spec "$hostile/state-dir"
expect_error "vxu-ctk hook container spec a FIFO" \
  "failed to open file: read $hostile/fifo.yaml: not a regular file" \
  "$CTK" hook chmod --mode 755 --path /x --container-spec "$hostile/fifo.yaml"
expect_error "transform input a directory" "read $hostile/state-dir: Is a directory" \
  "$CTK" cdi transform root --input "$hostile/state-dir" --output "$hostile/out.yaml"
expect_error "transform input a FIFO" "read $hostile/fifo.yaml: not a regular file" \
  "$CTK" cdi transform root --input "$hostile/fifo.yaml" --output "$hostile/out.yaml"
assert_eq "$before" "$(cd "$hostile" && find . -printf '%p %y %s %T@\n' | sort)" "the hostile files"
echo "PASS: config.json"
