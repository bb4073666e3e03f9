#!/usr/bin/env bash
# vxu-ctk runtime configure --runtime crio: crio.conf stays TOML, and the runtime zmr is the runc
# runtime's table with our executable and the "oci" type.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_require "python3 with tomllib" python3 -c 'import tomllib'
CTK=$VXU_BIN/vxu-ctk

configure() { "$CTK" runtime configure --runtime crio "$@" 2>"$E2E_TMP/log"; }

# Checks the runtimes of FILE with a Python expression on `runtime` (crio.runtime) and `runc`.
check() {
  local file=$1 expression=$2
  python3 - "$file" "$expression" <<'PY' || fail "$file: $expression"$'\n'"$(cat "$file")"
import sys, tomllib
with open(sys.argv[1], "rb") as f:
    runtime = tomllib.load(f)["crio"]["runtime"]
runc = runtime["runtimes"].get("runc", {})
zmr = runtime["runtimes"].get("zmr")
assert eval(sys.argv[2]), sys.argv[2]
PY
}

file=$E2E_TMP/crio.conf
cat >"$file" <<'TOML'
[crio]
log_dir = "/var/log/crio/pods"

[crio.runtime]
default_runtime = "runc"
conmon_cgroup = "system.slice"

[crio.runtime.runtimes.runc]
runtime_path = "/usr/bin/runc"
runtime_type = "oci"
runtime_root = "/run/runc"
runtime_config_path = ""
monitor_path = "/usr/libexec/crio/conmon"
monitor_cgroup = "system.slice"
monitor_env = ["PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"]
allowed_annotations = ["io.containers.trace-syscall"]
privileged_without_host_devices = false

[crio.image]
pause_image = "registry.k8s.io/pause:3.9"
TOML
configure --config "$file" --cdi.enabled || fail "configure: $(cat "$E2E_TMP/log")"
assert_contains "$(cat "$E2E_TMP/log")" "Ignoring cdi.enabled flag for crio"
check "$file" 'zmr["runtime_path"] == "/usr/bin/vxu-container-runtime" and zmr["runtime_type"] == "oci"'
check "$file" 'all(zmr[k] == v for k, v in runc.items() if k != "runtime_path")'
check "$file" 'runc["runtime_path"] == "/usr/bin/runc" and runtime["default_runtime"] == "runc"'
assert_not_contains "$(cat "$file")" "cdi"
assert_contains "$(cat "$file")" 'pause_image = "registry.k8s.io/pause:3.9"'

# As the default, with a path of our own; then removed again.
configure --config "$file" --set-as-default --runtime-path /opt/vxu/rt || fail "configure default"
check "$file" 'runtime["default_runtime"] == "zmr" and zmr["runtime_path"] == "/opt/vxu/rt"'
configure --config "$file" --remove || fail "remove: $(cat "$E2E_TMP/log")"
check "$file" 'zmr is None and "default_runtime" not in runtime and runc["runtime_root"] == "/run/runc"'

# A missing file gains only the runtime; a relative path, a file that is not TOML and a
# directory are errors that leave everything as it was.
configure --config "$E2E_TMP/new/crio.conf" || fail "configure on a missing file"
check "$E2E_TMP/new/crio.conf" 'zmr == {"runtime_path": "/usr/bin/vxu-container-runtime", "runtime_type": "oci"}'
cp "$file" "$E2E_TMP/before"
if configure --config "$file" --runtime-path bin/rt; then fail "relative path accepted"; fi
assert_contains "$(cat "$E2E_TMP/log")" "is not an absolute path"
printf '[crio.runtime\n' >"$E2E_TMP/broken.conf"
if configure --config "$E2E_TMP/broken.conf"; then fail "broken TOML accepted"; fi
assert_eq "[crio.runtime" "$(cat "$E2E_TMP/broken.conf")" "broken file"

# A dry run prints TOML and leaves the file.
out=$(configure --config "$file" --dry-run --set-as-default) || fail "dry run"
cmp -s "$file" "$E2E_TMP/before" || fail "a dry run or a failure changed the file"
printf '%s\n' "$out" >"$E2E_TMP/dry.conf"
check "$E2E_TMP/dry.conf" 'runtime["default_runtime"] == "zmr" and zmr["runtime_type"] == "oci"'
echo "PASS"
