#!/usr/bin/env bash
# The device plugin facing a kubelet that is not what it should be, on a simulated host of two
# devices: no kubelet.sock, a directory in its place, a socket that never answers, each a log line
# and a bounded retry while the plugin keeps serving; the real kubelet then registers it at once.
# Requests too large for gRPC's bound, with too many containers or too many IDs are refused and
# the plugin answers the next call. A regular file where the plugin's socket goes is named in the
# log until it is removed; a kubelet that refuses the registration ends the plugin with status 1.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
source "$E2E_DIR/device_plugin_lib.sh"

host_build "$E2E_TMP/host" --devices 2
log=$E2E_TMP/plugin.log
# log_has TEXT [SECONDS]: waits up to SECONDS (default 10) for TEXT in the plugin's log.
log_has() {
  local _
  for _ in $(seq $((${2:-10} * 10))); do
    grep -qF -- "$1" "$log" && return 0
    sleep 0.1
  done
  fail "the plugin's log has no [$1]: $(cat "$log")"
}

# --- no kubelet, then a directory, then a socket that never answers ------------------------------
plugin_start
log_has "the kubelet's socket $PLUGIN_DIR/kubelet.sock does not exist: is the kubelet running?; trying again in 1 s"
log_has "does not exist: is the kubelet running?; trying again in 2 s"
assert_eq '{"pre_start_required": false, "preferred": true}' "$(plugin_call options)" \
  "the plugin's options while it has no kubelet"
mkdir "$PLUGIN_DIR/kubelet.sock"
log_has "the kubelet's socket $PLUGIN_DIR/kubelet.sock is not a socket" 20
rmdir "$PLUGIN_DIR/kubelet.sock"
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(16)
time.sleep(600)' "$PLUGIN_DIR/kubelet.sock" &
silent=$!
e2e_on_exit "kill $silent 2>/dev/null"
log_has "the kubelet did not answer on $PLUGIN_DIR/kubelet.sock within 5000 ms" 20
kill "$silent"
wait "$silent" 2>/dev/null || true
rm -f "$PLUGIN_DIR/kubelet.sock"
since=$SECONDS
kubelet_start
kubelet_event register 1 10 >/dev/null
((SECONDS - since < 5)) || fail "the registration took $((SECONDS - since)) s after the kubelet came"
kubelet_event list 1 >/dev/null

# --- requests beyond the bounds ------------------------------------------------------------------
error_of() { json_value "$(plugin_call flood "$@")" 'v["error"]'; }
assert_contains "$(plugin_call flood 1 20000)" "StatusCode.RESOURCE_EXHAUSTED" "a request of 1.3 MB"
assert_eq "request for 257 containers, more than 256" "$(error_of 257 1)" "too many containers"
assert_eq "request for 500 devices, more than the 2 this plugin advertises" "$(error_of 1 500)" \
  "too many IDs"
assert_eq '{"pre_start_required": false, "preferred": true}' "$(plugin_call options)" \
  "the plugin's options after the refused requests"

# --- a file in the place of the plugin's socket -----------------------------------------------------
plugin_stop
assert_eq 0 "$PLUGIN_STATUS" "the plugin's exit status on SIGTERM"
touch "$PLUGIN_SOCKET"
"$SIMHOST" run "$HOST" -- "$PLUGIN" --device-plugin-dir "$PLUGIN_DIR" >"$log" 2>&1 &
PLUGIN_PID=$!
log_has "$PLUGIN_SOCKET exists and is not a socket: remove it to let the plugin serve there; trying again"
rm "$PLUGIN_SOCKET"
kubelet_event register 2 10 >/dev/null
plugin_stop
assert_eq 0 "$PLUGIN_STATUS" "the plugin's exit status on SIGTERM"

# --- a kubelet that refuses the registration -------------------------------------------------------
kill "$KUBELET_PID"
wait "$KUBELET_PID" 2>/dev/null || true
rm -f "$PLUGIN_DIR/kubelet.sock"
FAKE_KUBELET_REFUSE="resource qo.com/vxu is taken" kubelet_start
status=0
timeout 30 "$SIMHOST" run "$HOST" -- "$PLUGIN" --device-plugin-dir "$PLUGIN_DIR" >"$log" 2>&1 ||
  status=$?
assert_eq 1 "$status" "the plugin's exit status when the kubelet refuses it"
assert_contains "$(cat "$log")" 'failed to register qo.com/vxu: the kubelet refused the registration: \"resource qo.com/vxu is taken\"' \
  "the plugin's log"
assert_not_contains "$(cat "$log")" "received signal" "the plugin's log"
[[ ! -e $PLUGIN_SOCKET ]] || fail "the refused plugin left its socket"
echo "PASS"
