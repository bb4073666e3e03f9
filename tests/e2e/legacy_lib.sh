# Helpers of the legacy-mode end-to-end tests (tests/e2e/legacy_*_test.sh): a simulated VXU host,
# the toolkit's configuration for it, bundles that ask for devices, and container steps through
# vxu-container-runtime with the real runc. Source it after lib.sh.
#
# Every step that runs the shim, runc or vxu-ctk runs on the simulated host (`on_host`), so that
# the hooks and the tracker see the simulated /dev, /sys and /var/log; runc keeps its state in
# $E2E_TMP/runc, never in the machine's /run/runc.

e2e_require_root
e2e_require "runc" command -v runc
e2e_require "python3" test -x /usr/bin/python3

SIMHOST=$E2E_DIR/../simhost/simhost
LEGACY_SHIM=$VXU_BIN/vxu-container-runtime
LEGACY_CTK=$VXU_BIN/vxu-ctk
LEGACY_RUNC_ROOT=$E2E_TMP/runc
e2e_require "vxu-container-runtime" test -x "$LEGACY_SHIM"
e2e_require "vxu-ctk" test -x "$LEGACY_CTK"

# legacy_host DIR SIMHOST-BUILD-OPTION...: builds the host, loads its host.env and makes it the
# host of on_host.
legacy_host() {
  HOST=$1
  shift
  "$SIMHOST" build "$HOST" "$@" >/dev/null
  # shellcheck disable=SC1091
  source "$HOST/host.env"
}

on_host() { "$SIMHOST" run "$HOST" -- "$@"; }

# legacy_config_file FILE [MODE]: the toolkit configuration of the tests (mode legacy unless
# given), with the injected hooks running the built vxu-ctk and the shim's log in
# $E2E_TMP/shim.log, at LEGACY_LOG_LEVEL (debug unless set), handing over to LEGACY_RUNTIME (runc
# unless set; the benchmarks use `true`).
legacy_config_file() {
  local file=$1 mode=${2:-legacy}
  mkdir -p "$(dirname "$file")"
  cat >"$file" <<EOF
[vxu-container-runtime]
runtimes = ["${LEGACY_RUNTIME:-runc}"]
mode = "$mode"
debug = "$E2E_TMP/shim.log"
log-level = "${LEGACY_LOG_LEVEL:-debug}"

[vxu-ctk]
path = "$LEGACY_CTK"
EOF
}

# legacy_config [MODE]: that configuration, found through XDG_CONFIG_HOME.
legacy_config() {
  export XDG_CONFIG_HOME=$E2E_TMP/xdg
  legacy_config_file "$XDG_CONFIG_HOME/vxu-container-runtime/config.toml" "$@"
}

# legacy_bundle DIR ENTRY...: a busybox bundle that sleeps, with the container environment
# entries (NAME=VALUE) added. Its /sys is the host's /sys (read-only), as a real host's sysfs shows
# the PCI directories that the shim mounts; the kernel's own sysfs of this machine has none of
# the simulated devices.
legacy_bundle() {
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

# legacy_create ID BUNDLE: the shim's create of BUNDLE as ID on the host; its standard output
# (which runc hands on to the container), standard error and exit status land in
# BUNDLE/create.out, .err and .rc, the lines it added to the shim's log in BUNDLE/create.log. The
# container is deleted when the test ends, and no process of its cgroup (runc's default, /ID)
# outlives the test.
legacy_create() {
  local id=$1 bundle=$2 status=0 logged
  e2e_on_exit "e2e_reap_cgroup '$id'"
  e2e_on_exit "'$SIMHOST' run '$HOST' -- runc --root '$LEGACY_RUNC_ROOT' delete --force '$id' >/dev/null 2>&1"
  logged=0
  if [[ -e $E2E_TMP/shim.log ]]; then logged=$(wc -l <"$E2E_TMP/shim.log"); fi
  on_host "$LEGACY_SHIM" --root "$LEGACY_RUNC_ROOT" create --bundle "$bundle" "$id" \
    >"$bundle/create.out" 2>"$bundle/create.err" </dev/null || status=$?
  echo "$status" >"$bundle/create.rc"
  tail -n +"$((logged + 1))" "$E2E_TMP/shim.log" >"$bundle/create.log"
}

# legacy_start ID BUNDLE: legacy_create, which must succeed, then the shim's start.
legacy_start() {
  local id=$1 bundle=$2
  legacy_create "$id" "$bundle"
  [[ "$(cat "$bundle/create.rc")" == 0 ]] ||
    fail "create of $id failed: $(cat "$bundle/create.out" "$bundle/create.err")"
  on_host "$LEGACY_SHIM" --root "$LEGACY_RUNC_ROOT" start "$id" || fail "start of $id failed"
}

# in_container ID COMMAND...: runs COMMAND in the running container, standard error included.
in_container() {
  local id=$1
  shift
  on_host runc --root "$LEGACY_RUNC_ROOT" exec "$id" "$@" 2>&1
}

# legacy_delete ID: kills the container and deletes it through the shim, which runs its
# poststop hooks on the host.
legacy_delete() {
  local id=$1 _
  on_host "$LEGACY_SHIM" --root "$LEGACY_RUNC_ROOT" kill "$id" KILL || fail "kill of $id failed"
  for _ in $(seq 50); do
    on_host runc --root "$LEGACY_RUNC_ROOT" state "$id" | grep -q '"status": "stopped"' && break
    sleep 0.1
  done
  on_host "$LEGACY_SHIM" --root "$LEGACY_RUNC_ROOT" delete "$id" || fail "delete of $id failed"
}

ctk() { on_host "$LEGACY_CTK" "$@"; }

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
