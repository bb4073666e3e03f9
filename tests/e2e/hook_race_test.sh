#!/usr/bin/env bash
# The hooks against a container root that changes under them: while another process swaps a
# directory of the root with a link to a host directory (renameat2 RENAME_EXCHANGE, 2,000 swaps),
# chmod and create-symlinks run again and again through vxu-cdi-hook and "vxu-ctk hook", with the
# container state on standard input as runc gives it. The host directory must keep every mode,
# file and link; the hooks still do their work inside the root.
source "$(dirname "$0")/lib.sh"
e2e_require_root
e2e_require "python3" command -v python3

hook=$VXU_BIN/vxu-cdi-hook
ctk=$VXU_BIN/vxu-ctk
bundle=$E2E_TMP/bundle
root=$bundle/rootfs
host=$E2E_TMP/host/d
names=(n1 n2 n3 n4 n5 n6 n7 n8 n9 n10 n11 n12 n13 n14 n15 n16)

mkdir -p "$root/d" "$host"
echo '{"ociVersion":"1.0.2","root":{"path":"rootfs"}}' >"$bundle/config.json"
state="{\"ociVersion\":\"1.0.2\",\"id\":\"race\",\"status\":\"creating\",\"bundle\":\"$bundle\"}"
# The same names on both sides: directories to change the mode of, entries to replace by links.
for name in "${names[@]}"; do
  mkdir "$root/d/dir-$name" "$host/dir-$name"
  echo container >"$root/d/$name"
  echo host >"$host/$name"
done
ln -s /etc/hostname "$host/keep-link"
chmod 700 "$host"/dir-*
ln -s "$host" "$root/swap"

host_tree() {
  (cd "$E2E_TMP/host" && find . -printf '%p %y %m %l\n' | sort && find . -type f -exec sha256sum {} + | sort)
}
before=$(host_tree)

chmod_args=(chmod)
link_args=(create-symlinks)
for name in "${names[@]}"; do
  chmod_args+=(--path "/d/dir-$name")
  link_args+=(--link "/target-$name::/d/$name")
done

# run_hooks ROUND: both hooks once, each program in turn; the mode differs from round to round so
# that there is always something to change.
run_hooks() {
  local mode=75$(($1 % 2))
  if (($1 % 2)); then
    "$hook" "${chmod_args[@]}" --mode "$mode" <<<"$state" >/dev/null 2>&1 || true
    "$ctk" hook "${link_args[@]}" <<<"$state" >/dev/null 2>&1 || true
  else
    "$ctk" hook "${chmod_args[@]}" --mode "$mode" <<<"$state" >/dev/null 2>&1 || true
    "$hook" "${link_args[@]}" <<<"$state" >/dev/null 2>&1 || true
  fi
}

cat >"$E2E_TMP/swap.py" <<'PY'
import ctypes, os, sys, time
first, second, count, started, finished = sys.argv[1:6]
libc = ctypes.CDLL(None, use_errno=True)
RENAME_EXCHANGE = 2
open(started, "w").close()
for _ in range(int(count)):
    if libc.renameat2(-100, first.encode(), -100, second.encode(), RENAME_EXCHANGE) != 0:
        raise OSError(ctypes.get_errno(), "renameat2")
    time.sleep(0.0001)
open(finished, "w").close()
PY
python3 "$E2E_TMP/swap.py" "$root/d" "$root/swap" 2000 "$E2E_TMP/started" "$E2E_TMP/finished" &
swapper=$!
e2e_on_exit "kill $swapper 2>/dev/null"
until [[ -e $E2E_TMP/started ]]; do sleep 0.01; done
rounds=0
until [[ -e $E2E_TMP/finished ]]; do
  run_hooks "$rounds"
  rounds=$((rounds + 1))
done
wait "$swapper" || fail "the swapper failed"
echo "hook rounds during 2000 swaps: $rounds"
((rounds >= 2)) || fail "the hooks ran only $rounds times while the root changed"

assert_eq "$before" "$(host_tree)" "host tree after the hooks raced with the swaps"
[[ -d $root/d && ! -L $root/d && -L $root/swap ]] || fail "the swaps did not end as they began"

# With the root at rest the same hooks do their work inside it.
run_hooks 1
for name in "${names[@]}"; do
  assert_eq "/target-$name" "$(readlink "$root/d/$name")" "link $name inside the root"
  assert_eq 751 "$(stat -c %a "$root/d/dir-$name")" "mode of dir-$name inside the root"
done
assert_eq "$before" "$(host_tree)" "host tree after the hooks at rest"

# A mount point where a link belongs is left alone: what is mounted there (here a host directory)
# belongs to whoever mounted it, and is not emptied to make room for the link.
e2e_require "unshare" command -v unshare
mkdir -p "$E2E_TMP/mounted" "$root/mnt/place"
echo keep >"$E2E_TMP/mounted/file"
unshare --mount --propagation private bash -c '
  mount --bind "$1" "$2" && "$3" create-symlinks --link /x::/mnt/place <<<"$4"' \
  _ "$E2E_TMP/mounted" "$root/mnt/place" "$hook" "$state" 2>"$E2E_TMP/mount.err" ||
  fail "create-symlinks failed: $(cat "$E2E_TMP/mount.err")"
assert_eq keep "$(cat "$E2E_TMP/mounted/file")" "content of the mount at the link path"
assert_contains "$(cat "$E2E_TMP/mount.err")" "Failed to create link [/x /mnt/place]" "warning"
echo "PASS: hooks against a root that changes under them"
