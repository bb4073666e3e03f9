#!/usr/bin/env bash
# On a simulated host, a create that fails in the runtime shim gives back the tracker
# reservations of the container named by its last argument, and only those; a failure before
# the tracker was ever used creates no state; other commands that fail (state, kill, delete)
# leave the tracker's files alone. The real /var/log is never touched.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
DRIVER=${VXU_BUILD_DIR:?}/test-bin/vxu_tracker_driver
e2e_require "vxu_tracker_driver (build target)" test -x "$DRIVER"

before=$(real_tracker_files)

host_build "$E2E_TMP/host" --devices 4

toolkit_config_home "$E2E_TMP/xdg"
printf '[vxu-container-runtime]\nruntimes = ["runc"]\n' >"$TOOLKIT_CONFIG"
bundle=$E2E_TMP/bundle
mkdir -p "$bundle"
printf '{"ociVersion": "1.2.1", "process": ' >"$bundle/config.json"  # not JSON: create fails

# Nothing reserved yet: the failure path creates no state file.
status=0
out=$(shim create --bundle "$bundle" ctr-a 2>"$E2E_TMP/err") || status=$?
assert_eq 1 "$status" "exit status of the failed create"
assert_eq "" "$out" "standard output without a tracker state"
[[ ! -e "$HOST/var/log/vxu-tracker.json" ]] || fail "a failed create made a tracker state"

on_host "$DRIVER" enable reserve 0,1 ctr-a reserve 1,2 ctr-b reserve 1 ctr-a >/dev/null 2>&1 ||
  fail "reservations on the simulated host"
assert_eq "0:ctr-a 1:ctr-a,ctr-b,ctr-a 2:ctr-b 3:" "$(tracker_holders)" "holders before the failure"

status=0
out=$(shim --log "$E2E_TMP/shim.log" create --bundle "$bundle" ctr-a 2>"$E2E_TMP/err") ||
  status=$?
assert_eq 1 "$status" "exit status of the failed create"
assert_contains "$(cat "$E2E_TMP/err")" "failed to load OCI spec" "the shim's error"
assert_eq "Released VXUs [0 1] used by container ctr-a" "$out" "the tracker's release message"
assert_eq "0: 1:ctr-b,ctr-a 2:ctr-b 3:" "$(tracker_holders)" "holders after the failure"

# Only a failed create gives devices back. Other commands name a container that may be running
# (state, delete) or no container at all (kill ID SIGNAL ends in the signal): when they fail in
# the shim, here under a configuration that cannot be read, the tracker's state and its lock file
# are left alone.
state_file=$HOST/var/log/vxu-tracker.json
lock_file=$HOST/var/log/vxu-tracker.lock
state_before="$(stat -c %i "$state_file") $(sha256sum <"$state_file")"
rm "$lock_file"  # any tracker operation would make it again
toolkit_config_home "$E2E_TMP/xdg-broken"
printf '[vxu-container-runtime\nruntimes = ["runc"]\n' >"$TOOLKIT_CONFIG"
for command in "state ctr-b" "kill ctr-b KILL" "delete ctr-b"; do
  status=0
  # shellcheck disable=SC2086
  out=$(shim $command 2>"$E2E_TMP/err") || status=$?
  assert_eq 1 "$status" "exit status of $command with a broken configuration"
  assert_contains "$(cat "$E2E_TMP/err")" "error loading config" "the shim's error for $command"
  assert_eq "" "$out" "standard output of $command with a broken configuration"
done
# A kill that fails for want of a low-level runtime releases no container named like its signal.
toolkit_config_home "$E2E_TMP/xdg-no-runtime"
printf '[vxu-container-runtime]\nruntimes = ["%s"]\n' "$E2E_TMP/nowhere/runc" >"$TOOLKIT_CONFIG"
status=0
out=$(shim kill ctr-b KILL 2>/dev/null) || status=$?
assert_eq 1 "$status" "exit status of the failed kill"
assert_eq "" "$out" "standard output of the failed kill"
assert_eq "$state_before" "$(stat -c %i "$state_file") $(sha256sum <"$state_file")" \
  "the state file after the failed commands"
[[ ! -e $lock_file ]] || fail "a failed command other than create used the tracker's lock"
assert_eq "0: 1:ctr-b,ctr-a 2:ctr-b 3:" "$(tracker_holders)" "holders after the failed commands"

assert_eq "$before" "$(real_tracker_files)" "tracker files in the real /var/log"
echo "PASS: tracker release on runtime failure"
