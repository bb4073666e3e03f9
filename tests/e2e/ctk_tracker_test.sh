#!/usr/bin/env bash
# "vxu-ctk vxu-tracker ..." on a simulated host, as root and as an unprivileged user: the exact
# outputs of status, exclusive, shared, enable, disable, reset and release, the argument errors of
# the accessibility form, the hidden commands, and the root check that touches no file.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
e2e_require "setpriv" command -v setpriv

DRIVER=${VXU_BUILD_DIR:?}/test-bin/vxu_tracker_driver
e2e_require "vxu_tracker_driver (build target)" test -x "$DRIVER"

host_build "$E2E_TMP/host" --devices 2
read -r uuid0 uuid1 <<<"$SIMHOST_UUIDS"
state=$HOST/var/log/vxu-tracker.json

# ctk [--as-nobody] ARGS...: sets $out, $err and $status of one vxu-ctk run on the host.
ctk() {
  local prefix=()
  if [[ $1 == --as-nobody ]]; then
    prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    shift
  fi
  status=0
  out=$(on_host "${prefix[@]}" "$CTK" "$@" 2>"$E2E_TMP/err") || status=$?
  err=$(cat "$E2E_TMP/err")
}
# expect STATUS STDOUT ARGS...
expect() {
  local want_status=$1 want_out=$2
  shift 2
  ctk "$@"
  assert_eq "$want_status" "$status" "exit status of vxu-ctk $*"
  assert_eq "$want_out" "$out" "output of vxu-ctk $*"
}

# --- not root: every tracker command fails before touching a file -------------------------------
for args in "status" "enable" "disable" "reset" "init" "release ctr" "0 shared" ""; do
  # shellcheck disable=SC2086
  ctk --as-nobody vxu-tracker $args
  assert_eq 1 "$status" "exit status as nobody: vxu-tracker $args"
  assert_eq "" "$out" "output as nobody: vxu-tracker $args"
  assert_contains "$err" 'level=error msg="Permission denied: Not running as root"' "as nobody: $args"
done
assert_eq "" "$(ls -A "$HOST/var/log")" "files made by unprivileged tracker commands"

# --- root --------------------------------------------------------------------------------------
line=$(printf -- '-%.0s' $(seq 120))
header=$(printf '%-10s%-25s%-20s%-65s' "GPU Id" "UUID" "Accessibility" "Container Ids")
row() { printf '%-10s%-25s%-20s%-65s' "$@"; }

expect 0 "VXU Tracker is disabled" vxu-tracker status
expect 0 '{"initialized":true,"enabled":false,"devicesValid":true,"devices":[{"index":0,"uuid":"'"$uuid0"'","accessibility":"shared","containerIds":[]},{"index":1,"uuid":"'"$uuid1"'","accessibility":"shared","containerIds":[]}]}' \
  vxu-tracker status --format json
# A command that changes nothing because of its input or the state says why and exits 1.
expect 1 "VXU Tracker is disabled" vxu-tracker all exclusive
expect 0 "VXU Tracker has been enabled" vxu-tracker enable
expect 1 "Ignoring [5] VXUs as they are invalid" vxu-tracker 5 exclusive
assert_eq "" "$err" "standard error of a command that changed nothing"
expect 1 "Ignoring [x] VXUs as they are invalid" vxu-tracker x shared
expect 0 "VXU Tracker is already enabled" vxu-tracker enable
expect 0 "$line
$header
$line
$(row 0 "$uuid0" Shared None)
$(row 1 "$uuid1" Shared None)" vxu-tracker status
expect 0 "VXUs [0 1] have been made exclusive
Ignoring [3-1] VXUs Ranges as they are invalid
Ignoring [x 2] VXUs as they are invalid" vxu-tracker 0,x,3-1,1-2 exclusive
expect 0 "VXUs [1] have been made shared" vxu-tracker 1 shared

# Holders as reservations leave them: device 0 held by one container, device 1 by two.
python3 - "$state" <<'PY'
import json, sys
path = sys.argv[1]
data = json.load(open(path))
data["vxusStatus"]["0"]["containerIds"] = ["ctr-a"]
data["vxusStatus"]["1"]["containerIds"] = ["ctr-a", "ctr-b"]
json.dump(data, open(path, "w"))
PY
expect 1 "VXUs [1] have not been made exclusive because more than one container is currently using it" \
  vxu-tracker 1 exclusive
expect 0 "$line
$header
$line
$(row 0 "$uuid0" Exclusive ctr-a)
$(row 1 "$uuid1" Shared ctr-a)
$(row "" "" "" ctr-b)" vxu-tracker status
expect 0 "VXUs [0 1] have been made shared" vxu-tracker 0,1 shared

for args in "0" "0,1 Shared" "0 sharing"; do
  # shellcheck disable=SC2086
  expect 1 "" vxu-tracker $args
  assert_eq "Error: Invalid operation. Must be 'exclusive' or 'shared" "$err" "error of vxu-tracker $args"
done
expect 1 "" vxu-tracker 0 shared extra
assert_eq "Error: Missing arguments. Usgae: vxu-tracker <vxu_id> <operation>" "$err" "three arguments"

expect 0 '{"initialized":true,"enabled":true,"devicesValid":true,"devices":[{"index":0,"uuid":"'"$uuid0"'","accessibility":"shared","containerIds":["ctr-a"]},{"index":1,"uuid":"'"$uuid1"'","accessibility":"shared","containerIds":["ctr-a","ctr-b"]}]}' \
  vxu-tracker status --format json
expect 1 "" vxu-tracker status --format yaml
assert_eq "Error: Invalid format \"yaml\". Must be 'text' or 'json'" "$err" "status in an unknown format"
expect 0 "Released VXUs [0 1] used by container ctr-a" vxu-tracker release ctr-a
# Released nothing: said, and status 1; as the poststop hook of that container (its state on
# standard input), status 0.
expect 1 "Released VXUs [] used by container ctr-c" vxu-tracker release ctr-c
status=0
out=$(echo '{"ociVersion":"1.0.2","id":"ctr-c","status":"stopped","bundle":"/b"}' |
  on_host "$CTK" vxu-tracker release ctr-c 2>&1) || status=$?
assert_eq "0 Released VXUs [] used by container ctr-c" "$status $out" "release as the poststop hook"
before=$(md5sum <"$state")
for args in "release" ""; do
  # shellcheck disable=SC2086
  ctk vxu-tracker $args
  assert_eq 0 "$status" "vxu-tracker $args without arguments"
  assert_contains "$out" "Q-7100 ZMR Container Toolkit CLI - Tools to configure the Q-7100 Container Toolkit" \
    "program help from vxu-tracker $args"
  assert_contains "$out" "Usage: vxu-ctk [OPTIONS]" "program help from vxu-tracker $args"
done
assert_eq "$before" "$(md5sum <"$state")" "state after the help-only commands"
assert_eq '["ctr-b"]' "$(python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))["vxusStatus"]["1"]["containerIds"]))' "$state")" \
  "holders after one release"

expect 0 "VXU Tracker has been reset
Since VXU Tracker was enabled, it is recommended to stop and restart running containers to get the most accurate GPU Tracker status" \
  vxu-tracker reset
expect 0 "VXU Tracker has been disabled" vxu-tracker disable
expect 0 "VXU Tracker has been disabled" vxu-tracker disable
expect 0 "VXU Tracker has been reset" vxu-tracker reset
expect 0 "" vxu-tracker init

# Hidden commands work but the help does not show them.
ctk vxu-tracker --help
for shown in disable enable reset status "VXU Tracker  related commands" "    Arguments:" \
  "vxu-ctk vxu-tracker [command] [options]"; do
  assert_contains "$out" "$shown" "vxu-tracker help"
done
assert_not_contains "$out" "init " "vxu-tracker help"
assert_not_contains "$out" "release-all" "vxu-tracker help"
assert_contains "$out" "release                     Release VXUs used by a container" "vxu-tracker help"
assert_contains "$out" "prune                       Release the VXUs of containers that no longer exist" "vxu-tracker help"
ctk vxu-tracker release --help
assert_contains "$out" "Usage: vxu-ctk vxu-tracker release [container_id]" "release help"
ctk vxu-tracker status --help
assert_contains "$out" '"devices": [{"index": int' "status help names the JSON shape"
ctk vxu-tracker --generate-bash-completion
for word in release prune; do
  assert_contains "$out" "$word" "completion of vxu-tracker"
done

# A holder named by the short id engines print, or any unique prefix of 12 characters or more.
long=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef
ctk vxu-tracker enable >/dev/null
on_host "$DRIVER" reserve 0 "$long" reserve 1 "${long:0:13}x" >/dev/null 2>&1 || fail "reservations"
expect 1 "" vxu-tracker release "${long:0:12}"
assert_eq "Error: ${long:0:12} begins the ids of several containers: $long, ${long:0:13}x; give more of the id" \
  "$err" "ambiguous prefix"
expect 0 "Released VXUs [0] used by container $long" vxu-tracker release "${long:0:14}"
expect 1 "Released VXUs [] used by container ${long:0:11}" vxu-tracker release "${long:0:11}"
assert_eq "0: 1:${long:0:13}x" "$(tracker_holders)" "holders after the releases by prefix"

# Operation errors are wrapped with the command's own words and fail the command.
echo "{" >"$state"
ctk vxu-tracker status
assert_eq 1 "$status" "status of an unreadable state"
assert_contains "$out" "Failed to show VXU Tracker status, Error: Failed to decode JSON, Error: " "status output"
assert_contains "$err" 'msg="Failed to show GPUs status, Error: Failed to decode JSON, Error: ' "status error"
ctk vxu-tracker release ctr-b
assert_eq 1 "$status" "release of an unreadable state"
assert_contains "$err" 'msg="Failed to release GPUs, Error: Failed to decode JSON, Error: ' "release error"
# A directory in the state file's place opens but cannot be read: a decoding failure too.
rm "$state"
mkdir "$state"
ctk vxu-tracker status
assert_eq 1 "$status" "status of a state that is a directory"
assert_eq "Failed to show VXU Tracker status, Error: Failed to decode JSON, Error: read /var/log/vxu-tracker.json: Is a directory" \
  "$out" "status output of a state that is a directory"
echo "PASS: tracker commands"
