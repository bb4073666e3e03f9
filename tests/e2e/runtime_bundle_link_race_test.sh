#!/usr/bin/env bash
# The bundle's config.json swapped for a symbolic link to a host file, again and again, while
# creates through the shim (as root) run on that bundle: the host file is never read into the
# bundle nor written, whatever moment the swap hits. Each create either writes the bundle's own
# file or fails with an error naming config.json.
source "$(dirname "$0")/lib.sh"
source "$E2E_DIR/host_lib.sh"

host_build "$E2E_TMP/host" --devices 2
# Handing over to `true`: the race is the shim's read and write-back, not runc's create.
SHIM_RUNTIME=true SHIM_LOG_LEVEL=info toolkit_config

bundle=$E2E_TMP/bundle
# A device request, so that every create rewrites config.json.
host_bundle "$bundle" VXU_VISIBLE_DEVICES=0
cp "$bundle/config.json" "$E2E_TMP/original.json"
# The host file is a specification the shim would gladly rewrite, readable by root only.
host_file=$E2E_TMP/host-secret.json
cp "$bundle/config.json" "$host_file"
chmod 0600 "$host_file"
before=$(stat -c '%i %s %Y %a' "$host_file")
sum_before=$(sha256sum <"$host_file")

# 2,000 swaps of the entry: a link to the host file, then the bundle's own file again, each put in
# place by a rename (as an attacker owning the bundle would), with a short pause in between.
python3 - "$bundle" "$host_file" "$E2E_TMP/original.json" >"$E2E_TMP/swapper.out" 2>&1 <<'PY' &
import os, random, shutil, sys, time
bundle, host_file, original = sys.argv[1:]
target = os.path.join(bundle, "config.json")
for i in range(2000):
    link = os.path.join(bundle, f".swap-link-{i}")
    os.symlink(host_file, link)
    os.rename(link, target)
    time.sleep(random.random() * 0.0005)
    copy = os.path.join(bundle, f".swap-file-{i}")
    shutil.copyfile(original, copy)
    os.rename(copy, target)
    time.sleep(random.random() * 0.0005)
PY
swapper=$!

ok=0 refused=0 other=0 n=0
while kill -0 "$swapper" 2>/dev/null; do
  n=$((n + 1))
  status=0
  shim create --bundle "$bundle" "c-race-$n" >"$E2E_TMP/create.out" 2>"$E2E_TMP/create.err" \
    </dev/null || status=$?
  if [[ $status == 0 ]]; then
    ok=$((ok + 1))
  elif grep -q "$bundle/config.json" "$E2E_TMP/create.err"; then
    refused=$((refused + 1))
  else
    other=$((other + 1))
    fail "create $n failed without naming config.json: $(cat "$E2E_TMP/create.err")"
  fi
done
wait "$swapper" || fail "the swapper failed: $(cat "$E2E_TMP/swapper.out")"
echo "creates during the swaps: $n ($ok written, $refused refused)"
((n >= 20)) || fail "only $n creates ran during the swaps"

assert_eq "$before" "$(stat -c '%i %s %Y %a' "$host_file")" "the host file's inode, size, time, mode"
assert_eq "$sum_before" "$(sha256sum <"$host_file")" "the host file's content"
# No temporary file is left in the bundle either.
assert_eq "" "$(ls -A "$bundle" | grep -v -e '^config.json$' -e '^rootfs$' -e '^create\.' || true)" \
  "the bundle's entries"
echo "PASS: bundle link race"
