#!/usr/bin/env bash
# Bad input fails with a clear message on standard error and exit status 1, and leaves the
# bundle's config.json byte for byte as it was. A log file that cannot be opened is only a warning.
source "$(dirname "$0")/lib.sh"
source "$E2E_DIR/host_lib.sh"

# The shim runs on a simulated host, so that the tracker files it touches on failure stay in it.
host_build "$E2E_TMP/host"
toolkit_config_home "$E2E_TMP/xdg"
config=$TOOLKIT_CONFIG
stub=$(printf '#!/bin/sh\necho ran >"%s"\n' "$E2E_TMP/ran" | e2e_program recording-runc)

bundle=$E2E_TMP/bundle
e2e_make_bundle "$bundle"
cp "$bundle/config.json" "$E2E_TMP/pristine.json"
real_tracker_files() { ls -l --time-style=full-iso /var/log/vxu-tracker.* 2>/dev/null || true; }
real_tracker_before=$(real_tracker_files)

# expect_failure WHAT WANT-IN-STDERR ARGS...: exit status 1, the message, config.json untouched.
expect_failure() {
  local what=$1 want=$2 status=0
  shift 2
  rm -f "$E2E_TMP/ran"
  (cd "$bundle" && shim "$@") >"$E2E_TMP/out" 2>"$E2E_TMP/err" || status=$?
  assert_eq 1 "$status" "$what: exit status"
  assert_contains "$(cat "$E2E_TMP/err")" "$want" "$what: standard error"
  cmp -s "$bundle/config.json" "$E2E_TMP/pristine.json" || fail "$what: config.json changed"
  [[ ! -e "$E2E_TMP/ran" ]] || fail "$what: the low-level runtime was started"
}

# A configuration that does not load names the file and the place in it, and the engine's --log
# file gets the error too, in the format the engine asked for (what Docker and containerd show).
printf '[vxu-container-runtime]\nlog-level = "info"\nmode = legacy\n' >"$config"
expect_failure "config.toml not TOML" \
  "error loading config: $config:3:8: Error while parsing value: could not determine value type" \
  --log "$E2E_TMP/engine.json" --log-format json create --bundle "$bundle" c1
assert_eq '{"level":"error","msg":"error loading config: '"$config"':3:8: Error while parsing value: could not determine value type"}' \
  "$(sed -E 's/,"time":"[^"]*"//' "$E2E_TMP/engine.json")" "the engine's JSON log of a broken config.toml"

printf '[vxu-container-runtime]\nruntimes = "%s"\n' "$stub" >"$config"
expect_failure "wrong type in config.toml" \
  "error loading config: failed to unmarshal config: vxu-container-runtime.runtimes: cannot decode string into slice ($config:2:12)" \
  --log "$E2E_TMP/engine.log" create --bundle "$bundle" c1
assert_contains "$(cat "$E2E_TMP/engine.log")" \
  "level=error msg=\"error loading config: failed to unmarshal config: vxu-container-runtime.runtimes: cannot decode string into slice ($config:2:12)\"" \
  "the engine's text log of a config.toml with a wrong type"

printf '[vxu-container-runtime]\nruntimes = ["%s"]\n' "$E2E_TMP/nowhere/runc" >"$config"
expect_failure "no low-level runtime" \
  "failed to create ZMR Container Runtime: error constructing low-level runtime: error locating runtime: no runtime binary found from candidate list: [$E2E_TMP/nowhere/runc]" \
  --log "$E2E_TMP/failure.log" create --bundle "$bundle" c1
assert_contains "$(cat "$E2E_TMP/failure.log")" "no runtime binary found from candidate list" \
  "the error in the log file as well"
expect_failure "no low-level runtime for state" "no runtime binary found from candidate list" state c1

printf '[vxu-container-runtime]\nruntimes = ["%s"]\n' "$stub" >"$config"
expect_failure "bundle flag without a value" \
  "failed to create ZMR Container Runtime: error constructing OCI specification: error getting bundle directory: error getting bundle dir from args: bundle option requires an argument" \
  create c1 --bundle

printf '{"ociVersion": "1.2.1", "process": ' >"$bundle/config.json"
cp "$bundle/config.json" "$E2E_TMP/pristine.json"
expect_failure "config.json not JSON" \
  "failed to create ZMR Container Runtime: failed to construct OCI spec modifier: failed to load OCI spec: error loading OCI specification from file: error reading OCI specification: " \
  create --bundle "$bundle" c1
expect_failure "config.json not JSON, bundle from the working directory" "error reading OCI specification: " create c1

# The configured log file cannot be made; the --log file gets the warning and the command goes on.
blocker=$(mktemp "$E2E_TMP/blocker.XXXXXX")
printf '[vxu-container-runtime]\nruntimes = ["%s"]\ndebug = "%s/runtime.log"\n' "$stub" "$blocker" >"$config"
rm -f "$E2E_TMP/ran"
shim --log "$E2E_TMP/warn.log" state c1 2>"$E2E_TMP/err" || fail "unopenable log file failed the command"
[[ -e "$E2E_TMP/ran" ]] || fail "the low-level runtime was not started"
assert_contains "$(cat "$E2E_TMP/warn.log")" "level=warning msg=\"Failed to open log file :mkdir $blocker" "warning"
assert_eq "$real_tracker_before" "$(real_tracker_files)" "the machine's tracker files"
echo "PASS: runtime errors"
