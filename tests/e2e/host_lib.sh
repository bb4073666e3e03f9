# The simulated VXU host (tests/simhost) and the toolkit's built programs on it, shared by the
# end-to-end tests, scripts/main-job.sh and the benchmarks: building the host, running a command in
# its namespace, the toolkit's configuration, a runc bundle for a container on the host, the
# container's steps through vxu-container-runtime with the real runc, the tracker's view, and
# daemons started on the host. Source it after lib.sh.
#
# Every step that runs the shim, runc or vxu-ctk runs on the simulated host (`on_host`), so that
# the hooks and the tracker see the simulated /dev, /sys and /var/log; runc keeps its state in
# $RUNC_ROOT, never in the machine's /run/runc.

SIMHOST=$E2E_DIR/../simhost/simhost
SHIM=$VXU_BIN/vxu-container-runtime
CTK=$VXU_BIN/vxu-ctk
RUNC_ROOT=$E2E_TMP/runc
e2e_require "vxu-container-runtime" test -x "$SHIM"
e2e_require "vxu-ctk" test -x "$CTK"

# host_build DIR SIMHOST-BUILD-OPTION...: builds the host in DIR, loads its host.env (SIMHOST_*)
# and makes it $HOST, the host of on_host. Building device nodes and mounting need root.
host_build() {
  e2e_require_root
  e2e_require "python3" test -x /usr/bin/python3
  HOST=$1
  shift
  "$SIMHOST" build "$HOST" "$@" >/dev/null
  # shellcheck disable=SC1091
  source "$HOST/host.env"
}

# on_host COMMAND...: COMMAND in the namespace of $HOST; its status and output are the command's.
on_host() { "$SIMHOST" run "$HOST" -- "$@"; }

# ctk ARGS...: the built vxu-ctk on the host.
ctk() { on_host "$CTK" "$@"; }

# shim ARGS...: the built vxu-container-runtime on the host.
shim() { on_host "$SHIM" "$@"; }

# toolkit_config_home DIR: the programs read their configuration from DIR (XDG_CONFIG_HOME);
# TOOLKIT_CONFIG names the file there, whose directory is made.
toolkit_config_home() {
  export XDG_CONFIG_HOME=$1
  TOOLKIT_CONFIG=$XDG_CONFIG_HOME/vxu-container-runtime/config.toml
  mkdir -p "$(dirname "$TOOLKIT_CONFIG")"
}

# toolkit_config_file FILE [MODE]: the toolkit configuration of the tests (mode legacy unless
# given), with the injected hooks running the built vxu-ctk and the shim's log in
# $E2E_TMP/shim.log, at SHIM_LOG_LEVEL (debug unless set), handing over to SHIM_RUNTIME (runc
# unless set; the benchmarks use `true`).
toolkit_config_file() {
  local file=$1 mode=${2:-legacy} runtime=${SHIM_RUNTIME:-runc}
  if [[ $runtime == runc ]]; then e2e_require "runc" command -v runc; fi
  mkdir -p "$(dirname "$file")"
  cat >"$file" <<EOF
[vxu-container-runtime]
runtimes = ["$runtime"]
mode = "$mode"
debug = "$E2E_TMP/shim.log"
log-level = "${SHIM_LOG_LEVEL:-debug}"

[vxu-ctk]
path = "$CTK"
EOF
}

# toolkit_config [MODE]: that configuration, found through XDG_CONFIG_HOME.
toolkit_config() {
  toolkit_config_home "$E2E_TMP/xdg"
  toolkit_config_file "$TOOLKIT_CONFIG" "$@"
}

# host_cdi_spec: the host's CDI specification in /etc/cdi/qo.yaml, written by vxu-ctk cdi generate
# with hooks that run the built vxu-ctk.
host_cdi_spec() {
  ctk cdi generate --vxu-ctk-path "$CTK" --output /etc/cdi/qo.yaml 2>/dev/null ||
    fail "cdi generate failed"
}

# bench_legacy_host: the host of the legacy benchmarks: 16 devices, the toolkit configuration in
# legacy mode with the shim's log at info (debug lines would be part of the measurement; a host
# runs at info into a file), the tracker enabled.
bench_legacy_host() {
  host_build "$E2E_TMP/host" --devices 16
  SHIM_LOG_LEVEL=info toolkit_config
  ctk vxu-tracker enable >/dev/null
}

# host_bundle_home DIR: makes DIR the place of a benchmark's bundles: a tmpfs, unmounted when the
# script ends, since engines keep their bundles under /run, a tmpfs on a real host (so a benchmark
# times what a create costs an engine, not the disk of the machine it runs on), and so is the
# host's /run/vxu-container-runtime (call it after host_build); VXU_BENCH_BUNDLES=disk leaves both
# on the disk of the temporary directory instead.
host_bundle_home() {
  mkdir -p "$1"
  [[ "${VXU_BENCH_BUNDLES:-tmpfs}" == disk ]] && return
  mount -t tmpfs -o mode=0755 tmpfs "$1"
  e2e_on_exit "umount '$1'"
  # The runtime's own records under /run (exec groups) are on a tmpfs too, as on a real host.
  mkdir -p "$HOST/run/vxu-container-runtime"
  mount -t tmpfs -o mode=0755 tmpfs "$HOST/run/vxu-container-runtime"
  e2e_on_exit "umount '$HOST/run/vxu-container-runtime'"
}

# host_bundle DIR ENTRY...: a busybox bundle that sleeps, with the container environment entries
# (NAME=VALUE) added. Its /sys is the host's /sys (read-only), as a real host's sysfs shows the PCI
# directories that the shim mounts; the kernel's own sysfs of this machine has none of the
# simulated devices.
host_bundle() {
  local dir=$1
  shift
  e2e_make_bundle "$dir" sleep 300 >/dev/null
  e2e_json_edit "$dir/config.json" "
import sys
spec['process']['env'] += $(python3 -c 'import json,sys; print(json.dumps(sys.argv[1:]))' "$@")
spec['mounts'] = [m for m in spec['mounts'] if m['destination'] != '/sys']
spec['mounts'].append({'destination': '/sys', 'type': 'bind', 'source': '/sys',
                       'options': ['rbind', 'nosuid', 'noexec', 'nodev', 'ro']})"
}

# shim_create ID BUNDLE: the shim's create of BUNDLE as ID on the host; its standard output (which
# runc hands on to the container), standard error and exit status land in BUNDLE/create.out, .err
# and .rc, the lines it added to the shim's log in BUNDLE/create.log. The container is deleted when
# the test ends, and no process of its cgroup (runc's default, /ID) outlives the test.
shim_create() {
  local id=$1 bundle=$2 status=0 logged
  e2e_on_exit "e2e_reap_cgroup '$id'"
  e2e_on_exit "'$SIMHOST' run '$HOST' -- runc --root '$RUNC_ROOT' delete --force '$id' >/dev/null 2>&1"
  logged=0
  if [[ -e $E2E_TMP/shim.log ]]; then logged=$(wc -l <"$E2E_TMP/shim.log"); fi
  shim --root "$RUNC_ROOT" create --bundle "$bundle" "$id" \
    >"$bundle/create.out" 2>"$bundle/create.err" </dev/null || status=$?
  echo "$status" >"$bundle/create.rc"
  tail -n +"$((logged + 1))" "$E2E_TMP/shim.log" >"$bundle/create.log"
}

# shim_start ID BUNDLE: shim_create, which must succeed, then the shim's start.
shim_start() {
  local id=$1 bundle=$2
  shim_create "$id" "$bundle"
  [[ "$(cat "$bundle/create.rc")" == 0 ]] ||
    fail "create of $id failed: $(cat "$bundle/create.out" "$bundle/create.err")"
  shim --root "$RUNC_ROOT" start "$id" || fail "start of $id failed"
}

# in_container ID COMMAND...: runs COMMAND in the running container, standard error included.
in_container() {
  local id=$1
  shift
  on_host runc --root "$RUNC_ROOT" exec "$id" "$@" 2>&1
}

# shim_delete ID: kills the container and deletes it through the shim, which runs its poststop
# hooks on the host.
shim_delete() {
  local id=$1 _
  shim --root "$RUNC_ROOT" kill "$id" KILL || fail "kill of $id failed"
  for _ in $(seq 50); do
    on_host runc --root "$RUNC_ROOT" state "$id" | grep -q '"status": "stopped"' && break
    sleep 0.1
  done
  shim --root "$RUNC_ROOT" delete "$id" || fail "delete of $id failed"
}

# tracker_holders: "index:holder,holder ..." for every device of the tracker's state file.
tracker_holders() {
  python3 -c '
import json, sys
state = json.load(open(sys.argv[1]))
print(" ".join(i + ":" + ",".join(s["containerIds"]) for i, s in sorted(state["vxusStatus"].items())))
' "$HOST/var/log/vxu-tracker.json"
}

# spec_value BUNDLE EXPRESSION: a Python expression on the bundle's config.json (`spec`), printed
# as JSON.
spec_value() {
  python3 -c '
import json, sys
spec = json.load(open(sys.argv[1]))
print(json.dumps(eval(sys.argv[2])))
' "$1/config.json" "$2"
}

# The tracker files of the machine itself, to prove that the tests never touch them.
real_tracker_files() { ls -A /var/log | grep '^vxu-tracker' || true; }

# host_start_daemon NAME SOCKET COMMAND...: starts COMMAND on $HOST in the background, in the
# cgroup /vxu-e2e-NAME-<pid> of its own with all it starts (its log in $E2E_TMP/NAME.log), and
# waits until it listens on SOCKET. When the test ends the daemon is stopped and whatever it left
# running is killed.
host_start_daemon() {
  local name=$1 socket=$2 cgroup
  shift 2
  cgroup=$(e2e_tracking_hierarchy)/vxu-e2e-$name-$$
  mkdir -p "$cgroup"
  (echo "$BASHPID" >"$cgroup/cgroup.procs" && exec "$SIMHOST" run "$HOST" -- "$@") \
    >"$E2E_TMP/$name.log" 2>&1 &
  local pid=$!
  e2e_on_exit "host_stop_daemon $pid vxu-e2e-$name-$$"
  local _
  for _ in $(seq 300); do
    [[ -S "$socket" ]] && return 0
    kill -0 "$pid" 2>/dev/null || fail "$name exited: $(tail -n 20 "$E2E_TMP/$name.log")"
    sleep 0.1
  done
  fail "$name does not listen on $socket after 30 s: $(tail -n 20 "$E2E_TMP/$name.log")"
}

# host_stop_daemon PID CGROUP: asks the daemon to stop, gives it 20 s, then kills what is left.
host_stop_daemon() {
  local pid=$1 cgroup=$2 _
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  e2e_reap_cgroup "$cgroup"
  wait "$pid" 2>/dev/null
  return 0
}
