#!/usr/bin/env bash
# The tarvex copy against a container root that changes under it: while another process swaps the
# root's /opt, a directory on the copy's path, with a link to a host directory (renameat2
# RENAME_EXCHANGE in a tight loop, bounded), vxu-container-runtime creates the container with
# ZMR_LOAD_TARVEX_METHOD=copy again and again through runc. The host directory must keep every
# file, mode and link; with the root at rest the copy lands in the root as before.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

listing() { (cd "$1" && find . -printf '%P %y %m %U:%G %l\n' | sort && find . -type f -exec sha256sum {} + | sort); }

toolkit_config
host_build "$E2E_TMP/host" --devices 1 --tarvex opt
source_dir=$HOST/opt/tarvex
# A driver directory of some size, so that every copy makes many entries while the root changes.
for i in $(seq 30); do
  mkdir -p "$source_dir/lib/d$i"
  echo "library $i" >"$source_dir/lib/d$i/lib$i.so"
  ln -s "d$i/lib$i.so" "$source_dir/lib/lib$i.so"
done
source_listing=$(listing "$source_dir")

# The host directory that the swapped link points to, with an older copy of its own: a copy that
# followed the link would remove it and write the new one there.
host_side=$E2E_TMP/host-side
mkdir -p "$host_side/tarvex/lib"
echo host >"$host_side/tarvex/lib/keep"
ln -s /etc/hostname "$host_side/tarvex/keep-link"
chmod 700 "$host_side/tarvex"
before=$(listing "$host_side")

bundle=$E2E_TMP/bundle
root=$bundle/rootfs
host_bundle "$bundle" ZMR_VISIBLE_DEVICES=0 ZMR_LOAD_TARVEX_METHOD=copy
mkdir -p "$root/opt"
ln -s "$host_side" "$root/swap"

# create_once ID: the shim's create of the bundle through runc, then the container is deleted
# again; during the race the create may fail, which is not what this test is about.
create_once() {
  shim_create "$1" "$bundle"
  on_host runc --root "$RUNC_ROOT" delete --force "$1" >/dev/null 2>&1 || true
}

cat >"$E2E_TMP/swap.py" <<'PY'
import ctypes, os, sys
first, second, limit, started, stop = sys.argv[1:6]
libc = ctypes.CDLL(None, use_errno=True)
RENAME_EXCHANGE = 2
def swap():
    if libc.renameat2(-100, first.encode(), -100, second.encode(), RENAME_EXCHANGE) != 0:
        raise OSError(ctypes.get_errno(), "renameat2")
open(started, "w").close()
swaps = 0
while swaps < int(limit) and not (swaps % 1000 == 0 and os.path.exists(stop)):
    swap()
    swaps += 1
if swaps % 2:
    swap()
    swaps += 1
print(swaps)
PY
python3 "$E2E_TMP/swap.py" "$root/opt" "$root/swap" 20000000 "$E2E_TMP/started" "$E2E_TMP/stop" \
  >"$E2E_TMP/swaps" &
swapper=$!
e2e_on_exit "kill $swapper 2>/dev/null"
until [[ -e $E2E_TMP/started ]]; do sleep 0.01; done
rounds=8 created=0
for round in $(seq "$rounds"); do
  create_once "vxu-e2e-copy-race-$round-$$"
  if [[ "$(cat "$bundle/create.rc")" == 0 ]]; then created=$((created + 1)); fi
done
touch "$E2E_TMP/stop"
wait "$swapper" || fail "the swapper failed"
echo "creates during $(cat "$E2E_TMP/swaps") swaps: $rounds, of which $created succeeded"

assert_eq "$before" "$(listing "$host_side")" "host directory after the copies raced with the swaps"
[[ -d $root/opt && ! -L $root/opt && -L $root/swap ]] || fail "the swaps did not end as they began"

# With the root at rest the copy replaces what the race left at /opt/tarvex.
create_once "vxu-e2e-copy-rest-$$"
[[ "$(cat "$bundle/create.rc")" == 0 ]] ||
  fail "create at rest failed: $(cat "$bundle/create.out" "$bundle/create.err")"
assert_eq "$source_listing" "$(listing "$root/opt/tarvex")" "the copy in the root at rest"
assert_eq "$before" "$(listing "$host_side")" "host directory after the copy at rest"
echo "PASS: tarvex copy against a root that changes under it"
