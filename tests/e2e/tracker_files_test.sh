#!/usr/bin/env bash
# The tracker's files on a simulated host, as someone who can write /var/log might plant them: a
# link in the state's or the lock's place is never followed (its target is neither read, created
# nor changed), a hard-linked or bind-mounted state is refused rather than written in place, a
# read-only /var/log fails at the creation of the temporary file, no failure leaves a temporary
# file, and release-all clears 20,000 holders in one write.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

real_before=$(real_tracker_files)
host_build "$E2E_TMP/host" --devices 2
log=$HOST/var/log
state=$log/vxu-tracker.json
lock=$log/vxu-tracker.lock
target=$E2E_TMP/target.json
echo '{"enabled":false}' >"$target"
chmod 0600 "$target"
target_before=$(stat -c '%a %s %Y' "$target"; md5sum <"$target")
target_unchanged() { assert_eq "$target_before" "$(stat -c '%a %s %Y' "$target"; md5sum <"$target")" "$1"; }

# run ARGS...: sets $out and $status of one vxu-ctk run on the host.
run() {
  status=0
  out=$(ctk "$@" 2>&1) || status=$?
}
no_temporary_file() { [[ ! -e $state.tmp && ! -L $state.tmp ]] || fail "temporary file left: $1"; }

# --- a link as the state: read as an error, replaced by a write, its target untouched -----------
ln -s "$target" "$state"
run vxu-tracker enable
assert_eq 1 "$status" "enable over a linked state"
assert_contains "$out" "Error opening file, Error: open /var/log/vxu-tracker.json: Too many levels of symbolic links" \
  "enable over a linked state"
run vxu-tracker init
assert_eq 0 "$status" "init over a linked state: $out"
[[ -f $state && ! -L $state ]] || fail "init did not replace the link by a state file"
target_unchanged "target of the state link"
# A link as the temporary file is removed, not written through.
ln -s "$target" "$state.tmp"
run vxu-tracker enable
assert_eq "0 VXU Tracker has been enabled" "$status $out" "enable over a linked temporary file"
no_temporary_file "after a linked temporary file"
target_unchanged "target of the temporary file's link"

# --- a link as the lock: an error; a missing target is not created, an existing one not changed --
mv "$lock" "$E2E_TMP/lock.saved"
for lock_target in "$E2E_TMP/created-through-the-lock" "$target"; do
  ln -sfn "$lock_target" "$lock"
  run vxu-tracker status
  assert_eq 1 "$status" "status with a linked lock"
  assert_contains "$out" "Failed to acquire lock, Error: open /var/log/vxu-tracker.lock: Too many levels of symbolic links" \
    "status with a linked lock"
done
[[ ! -e $E2E_TMP/created-through-the-lock ]] || fail "a file was created through the lock's link"
target_unchanged "target of the lock link"
rm "$lock"
mv "$E2E_TMP/lock.saved" "$lock"

# --- a state with a second name, or bind-mounted: refused, never written in place ---------------
good=$(cat "$state")
ln "$state" "$E2E_TMP/second-name"
run vxu-tracker 0 exclusive
assert_contains "$out" "Error renaming temp file: /var/log/vxu-tracker.json has 2 hard links" "hard-linked state"
assert_eq "$good" "$(cat "$E2E_TMP/second-name")" "the other name of the state"
rm "$E2E_TMP/second-name"
cp "$state" "$E2E_TMP/bound.json"
status=0
out=$(on_host sh -c 'mount --bind "$1" /var/log/vxu-tracker.json && exec "$2" vxu-tracker 0 exclusive' \
  sh "$E2E_TMP/bound.json" "$CTK" 2>&1) || status=$?
assert_contains "$out" "Error renaming temp file: rename /var/log/vxu-tracker.json.tmp to /var/log/vxu-tracker.json: Device or resource busy" \
  "bind-mounted state"
assert_eq "$good" "$(cat "$E2E_TMP/bound.json")" "the bind-mounted state"
no_temporary_file "after the refused writes"

# --- a read-only /var/log: the write fails at its first step ------------------------------------
status=0
out=$(on_host sh -c 'mount --bind /var/log /var/log && mount -o remount,bind,ro /var/log && exec "$1" vxu-tracker 0 exclusive' \
  sh "$CTK" 2>&1) || status=$?
assert_contains "$out" "Failed to make VXUs exclusive, Error: Error creating temp file, Error: " "read-only /var/log"
assert_contains "$out" "Read-only file system" "read-only /var/log"
assert_eq "$good" "$(cat "$state")" "state after the read-only write"

# --- release-all: 20,000 holders of one container and a few others, cleared in one write ---------
python3 - "$state" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
data["vxusStatus"]["0"]["containerIds"] = ["stale"] * 20000 + ["other"]
data["vxusStatus"]["1"]["containerIds"] = ["other", "stale"]
json.dump(data, open(sys.argv[1], "w"))
PY
start=$(date +%s%N)
run vxu-tracker release-all
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
assert_eq 0 "$status" "release-all: $out"
assert_eq "Released VXUs [0 1] used by container stale
Released VXUs [0 1] used by container other" "$out" "release-all output"
((elapsed_ms < 5000)) || fail "release-all of 20,000 holders took ${elapsed_ms} ms"
assert_eq "0: 1:" "$(tracker_holders)" "holders after release-all"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["enabled"] and d["vxusStatus"]["0"]["accessibility"] == 0' "$state" ||
  fail "release-all changed more than the holders"

assert_eq "$real_before" "$(real_tracker_files)" "the machine's own tracker files"
echo "PASS: tracker files"
