# The device plugin on the simulated host and the fake kubelet beside it (fake_kubelet.py), for
# the plugin's end-to-end tests. Source it after lib.sh and host_lib.sh.
#
# The kubelet's directory is $PLUGIN_DIR, outside the host's mounts, so that the fake kubelet,
# which runs on the machine, and the plugin, which runs on the host, share it. The fake kubelet
# writes what it sees, one JSON object a line, to $KUBELET_EVENTS.

PLUGIN=$VXU_BIN/vxu-device-plugin
FAKE_KUBELET=$E2E_DIR/fake_kubelet.py
PLUGIN_DIR=$E2E_TMP/device-plugins
PLUGIN_ENDPOINT=vxu-device-plugin.sock
PLUGIN_SOCKET=$PLUGIN_DIR/$PLUGIN_ENDPOINT
KUBELET_EVENTS=$E2E_TMP/kubelet-events.jsonl
e2e_require "vxu-device-plugin" test -x "$PLUGIN"
e2e_require "python3-grpcio" /usr/bin/python3 -c 'import grpc'
e2e_require "the generated API modules" test -f "${VXU_BUILD_DIR:-}/test-python/api_pb2.py"
export PYTHONPATH=$VXU_BUILD_DIR/test-python
mkdir -p "$PLUGIN_DIR"
: >"$KUBELET_EVENTS"

# kubelet_start: the fake kubelet serving $PLUGIN_DIR/kubelet.sock.
kubelet_start() {
  /usr/bin/python3 "$FAKE_KUBELET" serve "$PLUGIN_DIR" "$KUBELET_EVENTS" \
    >>"$E2E_TMP/kubelet.log" 2>&1 &
  KUBELET_PID=$!
  e2e_on_exit "kill $KUBELET_PID 2>/dev/null"
  local _
  for _ in $(seq 100); do
    [[ -S $PLUGIN_DIR/kubelet.sock ]] && return 0
    sleep 0.1
  done
  fail "the fake kubelet does not serve: $(cat "$E2E_TMP/kubelet.log")"
}

# kubelet_restart: what a restarting kubelet does: it stops, deletes every socket of the
# directory and serves kubelet.sock anew.
kubelet_restart() {
  kill "$KUBELET_PID"
  wait "$KUBELET_PID" 2>/dev/null || true
  rm -f "$PLUGIN_DIR"/*.sock
  kubelet_start
}

# plugin_start ARG...: the plugin on the host with the kubelet's directory $PLUGIN_DIR; its log is
# $E2E_TMP/plugin.log; waits until it serves its socket.
plugin_start() {
  "$SIMHOST" run "$HOST" -- "$PLUGIN" --device-plugin-dir "$PLUGIN_DIR" "$@" \
    >"$E2E_TMP/plugin.log" 2>&1 &
  PLUGIN_PID=$!
  e2e_on_exit "kill $PLUGIN_PID 2>/dev/null; wait $PLUGIN_PID 2>/dev/null"
  local _
  for _ in $(seq 100); do
    [[ -S $PLUGIN_SOCKET ]] && return 0
    kill -0 "$PLUGIN_PID" 2>/dev/null || fail "the plugin exited: $(cat "$E2E_TMP/plugin.log")"
    sleep 0.1
  done
  fail "the plugin does not serve $PLUGIN_SOCKET: $(cat "$E2E_TMP/plugin.log")"
}

# plugin_stop: SIGTERM; the plugin's exit status is then $PLUGIN_STATUS.
plugin_stop() {
  PLUGIN_STATUS=0
  kill -TERM "$PLUGIN_PID"
  wait "$PLUGIN_PID" || PLUGIN_STATUS=$?
}

# kubelet_event KIND N [SECONDS]: the Nth event of KIND (1 = the first), waiting up to SECONDS
# (default 10) for it; fails when it does not come.
kubelet_event() {
  local kind=$1 n=$2 seconds=${3:-10} event _
  for _ in $(seq $((seconds * 10))); do
    event=$(python3 -c '
import json, sys
events = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
matching = [e for e in events if e["event"] == sys.argv[2]]
if len(matching) >= int(sys.argv[3]):
    print(json.dumps(matching[int(sys.argv[3]) - 1]))
' "$KUBELET_EVENTS" "$kind" "$n")
    if [[ -n $event ]]; then
      echo "$event"
      return 0
    fi
    sleep 0.1
  done
  fail "no $kind event $n from the fake kubelet after $seconds s: $(cat "$KUBELET_EVENTS") $(tail -n 20 "$E2E_TMP/plugin.log")"
}

# json_value JSON EXPRESSION: a Python expression on the JSON value `v`, printed as JSON (text
# plain).
json_value() {
  python3 -c '
import json, sys
v = json.loads(sys.argv[1])
r = eval(sys.argv[2])
print(r if isinstance(r, str) else json.dumps(r))
' "$1" "$2"
}

# list_summary EVENT: the devices of a list event as "ID:health:numa ...".
list_summary() {
  json_value "$1" '" ".join(d["id"] + ":" + d["health"] + ":" + ",".join(map(str, d["numa"])) for d in v["devices"])'
}

# plugin_call COMMAND ARG...: a call of the fake kubelet's client on the plugin's socket.
plugin_call() {
  local command=$1
  shift
  /usr/bin/python3 "$FAKE_KUBELET" "$command" "$PLUGIN_DIR" "$PLUGIN_ENDPOINT" "$@"
}
